// The component-object runtime's per-thread set-up, which the updater's
// start-up performs: apartment-threaded on Windows; nothing to do on POSIX.
#pragma once

namespace platform {

// Returns false when the thread cannot be prepared (never on POSIX).
[[nodiscard]] bool ComInitialize();
void ComUninitialize();

}  // namespace platform
