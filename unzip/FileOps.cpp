/*
 * Wraps the POSIX calls that staging, moving and recovery need, reporting success as a bool and,
 * in some calls, noting the path and errno for the failure text. A new file goes through one
 * descriptor held in handle_: Create opens it, Write fills it, KeepReplacedMode adjusts its mode
 * while it is still open, and SyncAndClose ends it. Syncing a file does not make its name durable,
 * so folders are synced separately.
 */
#include "unzip/FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "unzip/FailureNote.h"

namespace unzip {

// Uses lstat, so a link is reported as a link even when it points to a folder or to nothing. Only
// ENOENT counts as missing: "a/b" where "a" is a file gives Error.
Kind KindOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Error;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return Kind::Other;
}

bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the leading
    // slash.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            NoteFailure(part, errno);
            return false;
        }
    }
    // EEXIST is also what mkdir gives for a file, so the finished path is checked here. Unlike
    // lstat, stat accepts a link to a folder.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        NoteFailure(path, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        NoteFailure(path, ENOTDIR);
        return false;
    }
    return true;
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // A link is itself unlinked; what it points to is left alone.
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    // Names are gathered and the folder closed before descending, so deep trees do not hold one
    // descriptor per level.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    bool ok = true;
    // The call stands before ok so that one failure does not stop the removal of the remaining
    // names.
    for (const std::string& name : names)
        ok = RemoveTree(path + "/" + name) && ok;
    return (rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

bool SyncFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part: after 4 of 10 bytes, the next starts at the fifth with 6
        // left.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool MakeFolder(const std::string& path, bool isPrivate) {
    if (mkdir(path.c_str(), isPrivate ? 0700 : 0777) == 0)
        return true;
    NoteFailure(path, errno);
    return false;
}

void RemoveEmptyFolder(const std::string& path) {
    rmdir(path.c_str());
}

bool RenamePath(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    NoteFailure(to, errno);
    return false;
}

bool PathFits(const std::string& path) {
    // PATH_MAX counts the terminating null, hence the strict comparison.
    return path.size() < PATH_MAX;
}

bool SpaceOf(const std::string& path, Space& out) {
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return false;
    // Never zero, since CheckSpace divides by it.
    out.block = vfs.f_frsize ? vfs.f_frsize : 4096;
    out.available = static_cast<uint64_t>(vfs.f_bavail) * out.block;
    out.nodes = vfs.f_files;
    out.freeNodes = vfs.f_favail;
    return true;
}

NewFile::~NewFile() {
    if (handle_ >= 0)
        close(static_cast<int>(handle_));
}

bool NewFile::Create(const std::string& path, unsigned mode) {
    // O_EXCL fails when anything, even a link, has the name. The umask cuts the mode: 0666 under
    // 022 gives 0644.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    if (fd < 0) {
        NoteFailure(path, errno);
        return false;
    }
    handle_ = fd;
    return true;
}

bool NewFile::Write(const char* data, size_t size) {
    return handle_ >= 0 && WriteAll(static_cast<int>(handle_), data, size);
}

// The new file's mode, once the umask has made it fresh: a program that the
// package replaces must still run afterwards, whatever tool made the package
// (many write 0600, or no Unix mode at all), so the replaced file's execute
// bits stay. Set-id bits are never carried over.
bool NewFile::KeepReplacedMode(bool unixMode, const std::string& replaced) {
    struct stat old;
    if (lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return true;
    struct stat now;
    const int fd = static_cast<int>(handle_);
    if (fstat(fd, &now) != 0)
        return false;
    // With a Unix mode, a fresh 0644 replacing 0755 becomes 0755; without one, the old permissions
    // are taken whole.
    mode_t mode = unixMode ? (now.st_mode & 0777) | (old.st_mode & 0111) : old.st_mode & 0777;
    return (now.st_mode & 07777) == mode || fchmod(fd, mode) == 0;
}

bool NewFile::SyncAndClose() {
    if (handle_ < 0)
        return false;
    const int fd = static_cast<int>(handle_);
    // Cleared first so that the destructor cannot close the descriptor again.
    handle_ = -1;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

bool RemoveOneFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool WriteFileDurably(const std::string& path, const std::string& content) {
    std::string tmp = path + ".tmp";
    // A temporary file left by a killed call would make O_EXCL fail.
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content.data(), content.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // Renamed only after the sync, so path never names half-written content.
    if (ok)
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    std::string parent = ParentOf(path);
    // Makes the rename durable; on false here, the new content is already at path.
    return SyncFolder(parent.empty() ? "." : parent);
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only a regular file is read: a FIFO would block, a device never end.
    struct stat st;
    int state = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
    if (state < 0 || fcntl(fd, F_SETFL, state & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        content.append(buf, static_cast<size_t>(n));
    }
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives an empty string.
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace unzip
