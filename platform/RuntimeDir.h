// The private per-user folder that holds named objects (mutexes, pipes), and the
// escaping that keeps every object name inside it.
#pragma once
#include <string>

namespace platform {

// $XDG_RUNTIME_DIR/kvt when that variable names a folder of this user with mode
// 0700, else /tmp/kvt-<uid>, else $XDG_CACHE_HOME/kvt/run (default ~/.cache).
// Each is created 0700 and refused when it is a symbolic link, not a folder,
// owned by someone else or open to others; false when all three are refused.
[[nodiscard]] bool RuntimeFolder(std::string& out);

// The runtime folder's sub-folder (such as "mutex" or "pipe"), created 0700.
[[nodiscard]] bool RuntimeSubFolder(const char* name, std::string& out);

// One path component for a name of any bytes: letters, digits, '_', '-' and '.'
// stay, every other byte becomes %XX, a leading '.' is escaped too (so "." and
// ".." cannot occur), an empty name becomes "%", and a result longer than
// maxLen is replaced by a hash of the name.
[[nodiscard]] std::string EscapeName(const std::string& name, size_t maxLen = 200);

}  // namespace platform
