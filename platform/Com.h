// Stand-in for the component-object runtime's per-thread set-up, which the
// updater's start-up performs; there is nothing to set up on this system.
#pragma once

namespace platform {

// Returns false when the thread cannot be prepared (never, here).
bool ComInitialize();
void ComUninitialize();

}  // namespace platform
