#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"
#include "platform/RuntimeDir.h"

// The lock file holds the holder's process id while it is held, and is emptied
// on an orderly release. A lock taken over a non-empty file therefore means that
// the previous holder ended without releasing: the mutex was abandoned.

namespace platform {

namespace {

int OpenLockFile(const std::string& name, bool create) {
    std::string dir;
    if (!RuntimeSubFolder("mutex", dir))
        return -1;
    std::string path = dir + "/" + EscapeName(name);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    return open(path.c_str(), flags, 0600);
}

bool HeldByOther(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    int fd = OpenLockFile(name, false);
    if (fd < 0)
        return nullptr;
    if (!HeldByOther(fd)) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initialOwner) {
    int fd = OpenLockFile(name, true);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<NamedMutex> m(new NamedMutex(fd));
    if (initialOwner)
        (void)m->TryTake();
    return m;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        close(fd_);
}

WaitResult NamedMutex::TryTake() {
    if (held_)
        return WaitResult::Acquired;
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? WaitResult::TimedOut : WaitResult::Failed;
    }
    held_ = true;
    char prev[32] = {0};
    ssize_t n = pread(fd_, prev, sizeof prev - 1, 0);
    std::string pid = std::to_string(getpid());
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
        // The mark is only informational; the lock itself is what counts.
    }
    return n > 0 ? WaitResult::Abandoned : WaitResult::Acquired;
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs) {
    if (fd_ < 0)
        return WaitResult::Failed;
    uint32_t start = TickCount();
    for (;;) {
        WaitResult r = TryTake();
        if (r != WaitResult::TimedOut)
            return r;
        if (TickCount() - start >= timeoutMs)
            return WaitResult::TimedOut;
        SleepMs(20);
    }
}

void NamedMutex::Release() {
    if (!held_)
        return;
    if (ftruncate(fd_, 0) != 0) {
    }
    flock(fd_, LOCK_UN);
    held_ = false;
}

}  // namespace platform
