#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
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

std::string EscapeName(const std::string& name, size_t maxLen) {
    if (name.empty())
        return "%";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || (c == '.' && i > 0);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    if (out.size() > maxLen) {
        char hex[40];
        snprintf(hex, sizeof hex, "#%016llx%zu", static_cast<unsigned long long>(Fnv1a(name)),
                 name.size());
        out = hex;
    }
    return out;
}

}  // namespace platform
