#include "platform/RuntimeDir.h"

#include "platform/Files.h"

// Named objects live in the log-on session's own namespace, which no other
// user's session sees; this folder only serves what wants a private place on
// disk beside them (under the user's local application data, which is the
// user's alone).

namespace platform {

bool RuntimeFolder(std::string& out) {
    std::string base = LocalAppDataFolder(true);
    if (base.empty())
        return false;
    std::string dir = base + kPathSeparator + "kvt";
    if (!CreateFolder(dir))
        return false;
    dir += kPathSeparator;
    dir += "run";
    if (!CreateFolder(dir))
        return false;
    out = dir;
    return true;
}

bool RuntimeSubFolder(const char* name, std::string& out) {
    std::string base;
    if (!RuntimeFolder(base))
        return false;
    std::string dir = base + kPathSeparator + name;
    if (!CreateFolder(dir))
        return false;
    out = dir;
    return true;
}

}  // namespace platform
