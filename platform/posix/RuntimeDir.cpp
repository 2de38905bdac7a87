#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"

namespace platform {

namespace {

// A folder that is ours alone: a real folder (not a link), owned by us, mode 0700.
bool IsPrivateFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
}

bool EnsurePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

}  // namespace

bool RuntimeFolder(std::string& out) {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/' && IsPrivateFolder(xdg)) {
        std::string dir = std::string(xdg) + "/kvt";
        if (EnsurePrivateFolder(dir)) {
            out = dir;
            return true;
        }
    }
    std::string dir = "/tmp/kvt-" + std::to_string(geteuid());
    if (EnsurePrivateFolder(dir)) {
        out = dir;
        return true;
    }
    // Someone else may have taken the shared name first: the user's own cache
    // folder cannot be squatted by another user.
    std::string cache = UserBaseFolder("XDG_CACHE_HOME", "/.cache");
    if (cache.empty() || !CreateFolderChain(cache, 0700))
        return false;
    if (!EnsurePrivateFolder(cache + "/kvt") || !EnsurePrivateFolder(cache + "/kvt/run"))
        return false;
    out = cache + "/kvt/run";
    return true;
}

bool RuntimeSubFolder(const char* name, std::string& out) {
    std::string base;
    if (!RuntimeFolder(base))
        return false;
    std::string dir = base + "/" + name;
    if (!EnsurePrivateFolder(dir))
        return false;
    out = dir;
    return true;
}

}  // namespace platform
