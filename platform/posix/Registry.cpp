#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Files.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::string RegistryRoot() {
    std::string base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || !*home)
            return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/kvt/registry/HKEY_CURRENT_USER";
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string RegistryKeyFolder(const std::wstring& subKey) {
    std::string root = RegistryRoot();
    if (root.empty())
        return std::string();
    std::string path = root;
    size_t pos = 0;
    for (;;) {
        size_t next = subKey.find(L'\\', pos);
        std::wstring part =
            subKey.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
        if (part.empty())
            return std::string();
        std::string utf8;
        if (!FromWide(part, Codeset::Utf8, utf8))
            return std::string();
        path += "/" + EscapeName(utf8);
        if (next == std::wstring::npos)
            break;
        pos = next + 1;
    }
    return path;
}

bool UserRegistryKey::Open(const std::wstring& subKey) {
    folder_.clear();
    std::string folder = RegistryKeyFolder(subKey);
    if (folder.empty() || !IsFolder(folder))
        return false;
    folder_ = folder;
    return true;
}

bool UserRegistryKey::QueryDefaultValue(std::string& out, size_t maxBytes) const {
    if (folder_.empty())
        return false;
    int fd = open((folder_ + "/@").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    std::string data;
    char buf[512];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > maxBytes) {
            ok = false;
            break;
        }
    }
    close(fd);
    if (ok)
        out = data;
    return ok;
}

bool UserRegistryKey::WriteDefaultValue(const std::wstring& subKey, const std::string& bytes) {
    std::string folder = RegistryKeyFolder(subKey);
    if (folder.empty())
        return false;
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/')
            CreateFolder(folder.substr(0, pos), 0700);
    }
    std::string path = folder + "/@";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

}  // namespace platform
