/*
 * Keeps per-user registry keys as nested folders under the user's configuration folder, with a
 * key's default value in a file named @ inside its folder. Open remembers the folder that
 * QueryDefaultValue later reads from. WriteDefaultValue works from the subkey alone and needs no
 * open key.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::string RegistryRoot() {
    std::string base = UserBaseFolder("XDG_CONFIG_HOME", "/.config");
    return base.empty() ? std::string() : base + "/kvt/registry/HKEY_CURRENT_USER";
}

bool IsFolder(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link to a folder does not count as a key.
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
        // An empty subkey, or a leading, trailing or doubled backslash, fails the whole path: in
        // A\\B the second search starts and ends at index 2.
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
    // Cleared first, so a failed Open leaves no earlier key to query.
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
    // Only a plain file is a value: a FIFO or a device there reads as no value.
    std::string data;
    if (ReadRegularFile(folder_ + "/@", data, maxBytes, false) != ReadResult::Ok)
        return false;
    // Assigned only on success; a failed read leaves the caller's string alone.
    out = data;
    return true;
}

bool UserRegistryKey::WriteDefaultValue(const std::wstring& subKey, const std::string& bytes) {
    std::string folder = RegistryKeyFolder(subKey);
    if (folder.empty())
        return false;
    (void)CreateFolderChain(folder, 0700);
    std::string path = folder + "/@";
    // With O_NOFOLLOW a link at @ makes the open fail instead of truncating its target.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

}  // namespace platform
