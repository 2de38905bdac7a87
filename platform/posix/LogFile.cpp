#include "platform/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/WriteAll.h"

namespace platform {

bool LogFile::IsOpen() const {
    return fd_ >= 0;
}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string& path) {
    Close();
    if (path.empty())
        return false;
    // O_NONBLOCK: a FIFO at the name must not hold the start-up until a reader
    // comes; it is refused below like any file that is not a plain one.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
}

void LogFile::Write(const char* data, size_t size) {
    if (fd_ < 0)
        return;
    int fd = fd_;
    WriteAll(data, size, [fd](const char* p, size_t n) { return write(fd, p, n); });
}

void LogFile::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

}  // namespace platform
