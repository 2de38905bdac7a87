#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/WriteAll.h"

namespace platform {

namespace {

// How standard output is written: each way is one that cannot block.
enum class OutputKind { Unusable, Pipe, Socket, Other };

struct Output {
    OutputKind kind = OutputKind::Unusable;
    int fd = -1;
};

// The inherited descriptions of 1 and 2 where PrepareStandardStreams put
// non-blocking ones in their place; -1 where it did not.
int g_inherited[3] = {-1, -1, -1};

// A description of our own, with O_NONBLOCK, of the pipe at fd: setting the
// flag on the inherited one would change it for the parent and every other
// process that shares it. -1 when the reader has already gone (ENXIO).
int NonBlockingReopen(int fd) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

bool IsPipe(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A socket has no description of its own to be had, and a flag set on the
// inherited one would change it for everyone who shares it. So the stream
// becomes a non-blocking pipe of ours, and a relay passes on to the socket
// what it can take right now and drops the rest: a peer that never reads
// costs output, never a blocked writer. The relay lives as long as the
// process and holds nothing but the two descriptors.
bool RelayToSocket(int fd, int socket) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const int flags = fcntl(ends[1], F_GETFL);
    if (flags < 0 || fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0 || dup2(ends[1], fd) < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    close(ends[1]);
    const int from = ends[0];
    try {
        std::thread([from, socket] {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(from, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                for (ssize_t put = 0; put < n;) {
                    ssize_t sent = send(socket, buffer + put, static_cast<size_t>(n - put),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
                    if (sent < 0 && errno == EINTR)
                        continue;
                    if (sent <= 0)
                        break;
                    put += sent;
                }
            }
            close(from);
        }).detach();
    } catch (...) {
        // Without the relay the pipe fills and then drops, never blocks.
    }
    return true;
}

// A pipe is written through a non-blocking description: the one start-up put
// at 1, or one of our own. A socket takes a per-call flag. Anything else (a
// terminal, a file, the null device) is polled before each write.
Output DetectOutput() {
    Output out;
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0)
        return out;
    if (S_ISFIFO(st.st_mode)) {
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        out.fd =
            flags >= 0 && (flags & O_NONBLOCK) ? STDOUT_FILENO : NonBlockingReopen(STDOUT_FILENO);
        out.kind = out.fd >= 0 ? OutputKind::Pipe : OutputKind::Unusable;
    } else if (S_ISSOCK(st.st_mode)) {
        out.fd = STDOUT_FILENO;
        out.kind = OutputKind::Socket;
    } else {
        out.fd = STDOUT_FILENO;
        out.kind = OutputKind::Other;
    }
    return out;
}

const Output& StandardOutput() {
    static std::once_flag once;
    static Output output;
    std::call_once(once, [] { output = DetectOutput(); });
    return output;
}

// Small enough that a pipe or terminal that reports room takes it whole.
constexpr size_t kChunk = 4096;

ssize_t WriteSome(const Output& out, const char* data, size_t size) {
    switch (out.kind) {
        case OutputKind::Pipe:
            return write(out.fd, data, size);
        case OutputKind::Socket:
            return send(out.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case OutputKind::Other: {
            struct pollfd p = {out.fd, POLLOUT, 0};
            if (poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT))
                return -1;
            return write(out.fd, data, size < kChunk ? size : kChunk);
        }
        case OutputKind::Unusable:
            break;
    }
    return -1;
}

}  // namespace

void PrepareStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is this one, so the null device lands on it.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_inherited[fd] >= 0 || !IsSocket(fd))
            continue;
        const int inherited = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (inherited < 0)
            continue;
        // Output and error on one socket share one relay.
        const int other = fd == 2 ? g_inherited[1] : -1;
        struct stat a, b;
        if (other >= 0 && fstat(other, &a) == 0 && fstat(inherited, &b) == 0 &&
            a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
            if (dup2(1, 2) >= 0)
                g_inherited[fd] = inherited;
            else
                close(inherited);
            continue;
        }
        if (RelayToSocket(fd, inherited))
            g_inherited[fd] = inherited;
        else
            close(inherited);
    }
    for (int fd = 1; fd <= 2; ++fd) {
        if (g_inherited[fd] >= 0 || !IsPipe(fd))
            continue;
        const int inherited = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int own = NonBlockingReopen(fd);
        // A pipe without a reader stays as it is: its writes fail at once.
        if (inherited < 0 || own < 0 || dup2(own, fd) < 0) {
            if (inherited >= 0)
                close(inherited);
        } else {
            g_inherited[fd] = inherited;
        }
        if (own >= 0)
            close(own);
    }
}

int InheritedStandardStream(int fd) {
    return fd >= 1 && fd <= 2 && g_inherited[fd] >= 0 ? g_inherited[fd] : fd;
}

void WriteStandardOutput(const char* data, size_t size) {
    const Output& out = StandardOutput();
    WriteAll(data, size, [&out](const char* p, size_t n) { return WriteSome(out, p, n); });
}

}  // namespace platform
