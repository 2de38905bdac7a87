/*
 * Moves file bytes through a File object that owns one POSIX descriptor, with fd_ at -1 while it
 * holds none. Open admits regular files only and leaves the descriptor blocking. ReadAt and
 * CopyFrom work at explicit offsets and do not move the file position, whereas Write continues
 * from it, or from the end in Append mode. Identities read from a path and from an open descriptor
 * go through the same FromStat, so they can be compared field by field.
 */
#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace platform {

namespace {

constexpr size_t kCopyBlock = 1 << 18;
// The kernel copies at most this much per call.
constexpr int64_t kKernelCopyStep = 1 << 30;

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

}  // namespace

bool IdentityOf(const std::string& path, FileIdentity& out) {
    struct stat st;
    // lstat does not follow a symbolic link at the name, so a link is refused even when its target
    // is a regular file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    out = FromStat(st);
    return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
    // An existing target is replaced in one step; a target on another file system fails with
    // EXDEV.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool File::IsOpen() const {
    return fd_ >= 0;
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept : fd_(other.fd_) {
    // Without this both objects would close the same descriptor number, which may by then belong
    // to another file.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no peer; it is cleared below once
    // the file proves regular.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR;
            break;
        case Mode::CreateEmpty:
            flags |= O_WRONLY | O_CREAT;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    do {
        fd_ = open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        return false;
    // Emptied only once it is known to be a file: truncating is no way to
    // learn what stands at the name.
    struct stat st;
    bool regular = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular)
        errno = EINVAL;
    int state = regular ? fcntl(fd_, F_GETFL) : -1;
    if (!regular || state < 0 || fcntl(fd_, F_SETFL, state & ~O_NONBLOCK) != 0 ||
        (mode == Mode::CreateEmpty && ftruncate(fd_, 0) != 0)) {
        // close may overwrite errno, so the first cause is kept for the caller.
        int error = errno;
        close(fd_);
        fd_ = -1;
        errno = error;
        return false;
    }
    return true;
}

bool File::Write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd_, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // Retrying a write that takes nothing could loop forever, so it counts as an I/O error.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Close() {
    if (fd_ < 0)
        return true;
    int rc = close(fd_);
    fd_ = -1;
    // Linux has freed the descriptor even when close reports EINTR; closing again could hit a
    // number another thread has just been given.
    return rc == 0 || errno == EINTR;
}

// One successful pread is the whole answer: it may be shorter than length, and 0 means the end of
// the file.
int64_t File::ReadAt(void* buffer, size_t length, int64_t offset) {
    for (;;) {
        ssize_t got = pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return -1;
    }
}

// Returns the bytes copied, fewer than length when the source ends early, or -1 on an error even
// if part was already written. The target must not be open in Append mode, which copy_file_range
// refuses.
int64_t File::CopyFrom(File& src, int64_t srcOffset, int64_t dstOffset, int64_t length) {
    int64_t done = 0;
    bool kernel = true;
    std::unique_ptr<char[]> block;
    while (done < length) {
        const int64_t want = length - done;
        if (kernel) {
            loff_t in = srcOffset + done, out = dstOffset + done;
            ssize_t n = copy_file_range(src.fd_, &in, fd_, &out,
                                        static_cast<size_t>(std::min(want, kKernelCopyStep)), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0)
                return done;
            if (errno == EINTR)
                continue;
            // Folders on different file systems, or a kernel or file system
            // without the call: the bytes go through a buffer instead.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return -1;
            // Stays off for the rest of the copy; done is kept, so the buffer carries on where the
            // kernel stopped.
            kernel = false;
        }
        if (!block)
            block.reset(new (std::nothrow) char[kCopyBlock]);
        if (!block)
            return -1;
        int64_t got =
            src.ReadAt(block.get(), static_cast<size_t>(std::min<int64_t>(want, kCopyBlock)),
                       srcOffset + done);
        if (got < 0)
            return -1;
        if (got == 0)
            return done;
        // pwrite may take only part of a block: of 100 bytes with 60 taken, the next round writes
        // 40 at dstOffset + done + 60.
        for (int64_t put = 0; put < got;) {
            ssize_t n = pwrite(fd_, block.get() + put, static_cast<size_t>(got - put),
                               static_cast<off_t>(dstOffset + done + put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            put += n;
        }
        done += got;
    }
    return done;
}

bool File::Truncate(int64_t length) {
    return ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool File::Identity(FileIdentity& out) const {
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return false;
    out = FromStat(st);
    return true;
}

}  // namespace platform
