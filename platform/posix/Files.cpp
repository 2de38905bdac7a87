/*
 * Path, folder and whole-file helpers over POSIX calls. The per-user folders build on each other:
 * LocalAppDataFolder asks UserBaseFolder, which takes an environment variable or falls back to
 * HomeFolder, and on request the result is made level by level through CreateFolderChain.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long target without an error, so a completely filled buffer may be
        // incomplete and is doubled for another try.
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

bool IsAbsolutePath(const std::wstring& path) {
    return !path.empty() && path[0] == L'/';
}

bool PathExists(const std::string& path) {
    struct stat st;
    // lstat makes a dangling symbolic link count as existing.
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool CreateFolder(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    struct stat st;
    // A folder already there, or a link to one, is a success, but its mode stays as it was.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolderChain(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    // For "/a/b" this makes "/a", and the last call makes "/a/b"; starting at 1 skips the root.
    // Failures on the way are ignored because the final call decides.
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/')
            (void)CreateFolder(path.substr(0, pos), mode);
    }
    return CreateFolder(path, mode);
}

ReadResult ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes,
                           bool followLinks) {
    if (path.empty())
        return ReadResult::Missing;
    int fd = open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        // With O_NOFOLLOW, a symbolic link as the last component ends here.
        if (errno == ELOOP)
            return ReadResult::NotRegular;
        return errno == ENOENT ? ReadResult::Missing : ReadResult::OpenFailed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ReadResult::NotRegular;
    }
    std::string data;
    char buf[8192];
    ReadResult result = ReadResult::Ok;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = ReadResult::Failed;
            break;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
        // Exactly maxBytes still passes; one byte more fails. Checking while reading also bounds a
        // file that grows meanwhile.
        if (data.size() > maxBytes) {
            result = ReadResult::Failed;
            break;
        }
    }
    close(fd);
    // On a failure out keeps its former content.
    if (result == ReadResult::Ok)
        out.swap(data);
    return result;
}

bool RemoveFile(const std::string& path) {
    return !path.empty() && unlink(path.c_str()) == 0;
}

bool FreeDiskSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs st;
    if (path.empty() || statvfs(path.c_str(), &st) != 0)
        return false;
    // f_bavail counts what unprivileged users may use, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes.
    bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}

std::string UserBaseFolder(const char* variable, const char* homeRelative) {
    std::string dir;
    const char* value = getenv(variable);
    // A relative or empty value is treated as unset.
    if (value && value[0] == '/') {
        dir = value;
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        dir = home + homeRelative;
    }
    // "/data//" becomes "/data", while a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string LocalAppDataFolder(bool create) {
    std::string dir = UserBaseFolder("XDG_DATA_HOME", "/.local/share");
    // The path is returned even when creating it fails.
    if (create && !dir.empty())
        (void)CreateFolderChain(dir, 0700);
    return dir;
}

}  // namespace platform
