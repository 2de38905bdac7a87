#include "platform/Pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Clock.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"

// Sockets are bound and reached through "/proc/self/fd/<folder fd>/<name>", so
// the address stays short however deep the runtime folder lies; the socket
// file itself sits in the folder.
//
// The name is claimed by a lock file beside the socket, held with flock for the
// life of the instance. The lock dies with its holder, so a socket whose lock
// can be taken is stale and is replaced; a held lock means a live server.

namespace platform {

namespace {

constexpr size_t kMaxSocketName = 80;  // leaves room for the /proc prefix in sun_path
const char kLockSuffix[] = "+lock";    // '+' never appears in an escaped name
constexpr int kWriteLimitMs = 1000;

bool PipeName(const std::wstring& path, std::string& escaped) {
    static const wchar_t kPrefix[] = L"\\\\.\\pipe\\";
    const size_t prefixLen = sizeof kPrefix / sizeof kPrefix[0] - 1;
    if (path.size() <= prefixLen)
        return false;
    for (size_t i = 0; i < prefixLen; ++i) {
        wchar_t c = path[i];
        if (c >= L'A' && c <= L'Z')
            c = c - L'A' + L'a';
        if (c != kPrefix[i])
            return false;
    }
    std::string name;
    if (!FromWide(path.substr(prefixLen), Codeset::Utf8, name) || name.empty())
        return false;
    escaped = EscapeName(name, kMaxSocketName);
    return true;
}

int OpenPipeFolder() {
    std::string dir;
    if (!RuntimeSubFolder("pipe", dir))
        return -1;
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool SocketAddress(int dirFd, const std::string& name, sockaddr_un& addr, socklen_t& len) {
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    int n =
        snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dirFd, name.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof addr.sun_path)
        return false;
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
    return true;
}

bool PeerIsMe(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == geteuid();
}

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Waits for fd to become readable; 1 readable, 0 timed out or cancelled, -1 error.
int PollReadable(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    uint32_t start = TickCount();
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            uint32_t spent = TickCount() - start;
            wait =
                spent >= static_cast<uint32_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
        }
        int rc = poll(fds, 2, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0 || fds[1].revents)
            return 0;
        return 1;
    }
}

}  // namespace

std::string PipeSocketPath(const std::wstring& path) {
    std::string name, dir;
    if (!PipeName(path, name) || !RuntimeSubFolder("pipe", dir))
        return std::string();
    return dir + "/" + name;
}

std::unique_ptr<PipeServer> PipeServer::Create(const std::wstring& path) {
    std::unique_ptr<PipeServer> s(new PipeServer());
    if (!PipeName(path, s->socketName_))
        return nullptr;
    s->dirFd_ = OpenPipeFolder();
    if (s->dirFd_ < 0)
        return nullptr;

    std::string lockName = s->socketName_ + kLockSuffix;
    s->lockFd_ =
        openat(s->dirFd_, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (s->lockFd_ < 0)
        return nullptr;
    if (flock(s->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        CloseFd(s->lockFd_);  // a live server holds the name; leave its socket alone
        return nullptr;
    }
    s->ownsName_ = true;
    if (!s->Listen())
        return nullptr;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    s->wakeRead_ = wake[0];
    s->wakeWrite_ = wake[1];
    return s;
}

bool PipeServer::Listen() {
    CloseFd(listenFd_);
    if (unlinkat(dirFd_, socketName_.c_str(), 0) != 0 && errno != ENOENT)
        return false;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!SocketAddress(dirFd_, socketName_, addr, len))
        return false;
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        return false;
    // A backlog of 0 lets exactly one connection wait to be taken: the single
    // instance. Every further client is refused at once, as for a busy pipe.
    return fchmodat(dirFd_, socketName_.c_str(), 0600, 0) == 0 && listen(listenFd_, 0) == 0;
}

PipeServer::~PipeServer() {
    CloseFd(connFd_);
    // While the lock is ours, so is whatever stands under the name.
    if (ownsName_)
        unlinkat(dirFd_, socketName_.c_str(), 0);
    CloseFd(listenFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
    CloseFd(lockFd_);  // frees the name only after the socket is gone
    CloseFd(dirFd_);
}

bool PipeServer::WaitForConnection() {
    if (listenFd_ < 0 || connFd_ >= 0)
        return false;
    for (;;) {
        if (cancelled_.load())
            return false;
        int ready = PollReadable(listenFd_, wakeRead_, -1);
        if (ready <= 0)
            return false;
        // One instance: from here on every other client is refused, as for a busy
        // pipe. Closing the listener only after the accept would let a client
        // connect in between and then drop it with its message unread.
        shutdown(listenFd_, SHUT_RD);
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 && PeerIsMe(fd)) {
            connFd_ = fd;
            CloseFd(listenFd_);
            return true;
        }
        // Nothing to take after all, or a peer of another user, dropped unheard:
        // offer the instance anew.
        if (fd >= 0)
            close(fd);
        if (!Listen())
            return false;
    }
}

bool PipeServer::Read(std::string& out, size_t maxBytes, int timeoutMs) {
    out.clear();
    if (connFd_ < 0 || maxBytes == 0 || cancelled_.load())
        return false;
    if (PollReadable(connFd_, wakeRead_, timeoutMs) <= 0)
        return false;
    out.resize(maxBytes);
    ssize_t n;
    do {
        n = recv(connFd_, &out[0], maxBytes, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        out.clear();
        return false;
    }
    size_t got = static_cast<size_t>(n);
    // Take what else has already arrived, as one read of a pipe would.
    while (got < maxBytes) {
        n = recv(connFd_, &out[got], maxBytes - got, MSG_DONTWAIT);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

void PipeServer::Cancel() {
    cancelled_.store(true);
    char one = 1;
    if (write(wakeWrite_, &one, 1) < 0) {
        // The wake pipe already holds a byte: the waiter is woken either way.
    }
}

std::unique_ptr<PipeClient> PipeClient::Open(const std::wstring& path) {
    std::string name;
    if (!PipeName(path, name))
        return nullptr;
    int dirFd = OpenPipeFolder();
    if (dirFd < 0)
        return nullptr;
    sockaddr_un addr;
    socklen_t len = 0;
    int fd = -1;
    if (SocketAddress(dirFd, name, addr, len))
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Non-blocking, a full backlog (the instance is busy) fails with EAGAIN at
    // once instead of waiting.
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    close(dirFd);
    // A server of another user could have put its socket here only through a
    // hole in the folder's protection; it gets nothing.
    if (ok)
        ok = PeerIsMe(fd);
    if (ok) {
        int flags = fcntl(fd, F_GETFL);
        timeval limit{kWriteLimitMs / 1000, (kWriteLimitMs % 1000) * 1000};
        ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
             setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
    }
    if (!ok) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    return std::unique_ptr<PipeClient>(new PipeClient(fd));
}

PipeClient::~PipeClient() {
    if (fd_ >= 0)
        close(fd_);
}

bool PipeClient::Write(const std::string& bytes) {
    if (bytes.empty())
        return true;
    ssize_t n;
    do {
        n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes.size());
}

bool CallPipeOnce(const std::wstring& path, const std::string& bytes, uint32_t timeoutMs) {
    uint32_t start = TickCount();
    for (;;) {
        std::unique_ptr<PipeClient> client = PipeClient::Open(path);
        if (client)
            return client->Write(bytes);
        if (TickCount() - start >= timeoutMs)
            return false;
        SleepMs(1);
    }
}

}  // namespace platform
