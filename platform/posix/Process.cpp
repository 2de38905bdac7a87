#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/CommandLine.h"
#include "platform/StandardStreams.h"
#include "platform/Text.h"

extern char** environ;

namespace platform {

namespace {

bool AllDigits(const char* s) {
    if (!*s)
        return false;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// Bit of the flags field of /proc/<pid>/stat that marks a kernel thread.
constexpr unsigned long kKernelThreadFlag = 0x00200000;

// Reads /proc/<pid>/<what> whole (up to max bytes); false when it cannot.
bool ReadProcFile(int procFd, const char* pid, const char* what, std::string& out,
                  size_t max = 4096) {
    std::string path = std::string(pid) + "/" + what;
    int fd = openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[1024];
    while (out.size() < max) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Whether the process is one a search for a running program can see: not a
// kernel thread, and not exited but unreaped (Z) or being torn down (X). Its
// command name (the kernel's record of its name, cut to 15 bytes) comes along.
bool IsLiveProgram(int procFd, const char* pid, std::string& comm) {
    std::string stat;
    if (!ReadProcFile(procFd, pid, "stat", stat) || stat.empty())
        return false;
    // The command name in parentheses may itself hold ") ", so the state is
    // the field after the last closing parenthesis.
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat.size() || stat[close + 1] != ' ')
        return false;
    comm = stat.substr(open + 1, close - open - 1);
    char state = stat[close + 2];
    if (state == 'Z' || state == 'X')
        return false;
    // state ppid pgrp session tty_nr tpgid flags
    const char* p = stat.c_str() + close + 2;
    for (int field = 0; field < 6 && p; ++field) {
        p = strchr(p, ' ');
        if (p)
            ++p;
    }
    if (!p)
        return false;
    unsigned long flags = strtoul(p, nullptr, 10);
    return (flags & kKernelThreadFlag) == 0;
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The full path of the process's executable, or false when it cannot be read
// (another user's process, a process that just ended).
bool ExePath(int procFd, const char* pid, std::string& out) {
    std::string link = std::string(pid) + "/exe";
    char target[PATH_MAX + 1];
    ssize_t n = readlinkat(procFd, link.c_str(), target, PATH_MAX);
    if (n <= 0)
        return false;
    std::string path(target, static_cast<size_t>(n));
    // An executable whose file was removed or replaced while it runs is shown
    // with this mark; the program is still the one started under that name.
    static const char kDeleted[] = " (deleted)";
    const size_t markLen = sizeof kDeleted - 1;
    if (path.size() > markLen && path.compare(path.size() - markLen, markLen, kDeleted) == 0) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            path.resize(path.size() - markLen);
    }
    out = path;
    return !FileNameOf(out).empty();
}

// The name a process gives itself: the file name of its first argument, else
// its command name. Taken only where its executable cannot be read.
bool OwnName(int procFd, const char* pid, const std::string& comm, std::string& out) {
    std::string cmdline;
    if (ReadProcFile(procFd, pid, "cmdline", cmdline, PATH_MAX)) {
        out = FileNameOf(cmdline.substr(0, cmdline.find('\0')));
        if (!out.empty())
            return true;
    }
    out = comm;
    return !out.empty();
}

std::wstring WidenName(const std::string& name) {
    // Bytes that the code set cannot carry are kept as escapes: they are above
    // 127, and no searched-for name can match them anyway.
    std::wstring wide;
    (void)ToWide(name, Codeset::Ansi, wide, Unmappable::Escape);
    return wide;
}

// Whether the process runs as this process's user, by its real and effective
// user ids. False when that cannot be read (the process has gone).
bool RunsAsUs(int procFd, const char* pid) {
    std::string status;
    if (!ReadProcFile(procFd, pid, "status", status, 1 << 16))
        return false;
    size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    unsigned long real = 0, effective = 0;
    if (sscanf(status.c_str() + at + 5, "%lu %lu", &real, &effective) != 2)
        return false;
    const uid_t me = geteuid();
    return real == me && effective == me;
}

bool RunsAsUs(pid_t pid) {
    std::string dir = std::to_string(pid);
    int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    bool ours = RunsAsUs(procFd, dir.c_str());
    close(procFd);
    return ours;
}

KillResult FromErrno(int error) {
    switch (error) {
        case ESRCH:
            return KillResult::NoSuchProcess;
        case EPERM:
            return KillResult::NotPermitted;
        default:
            return KillResult::Failed;
    }
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>& out, int& error) {
    out.clear();
    error = 0;
    int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        error = errno;
        return false;
    }
    DIR* dir = fdopendir(dup(procFd));
    if (!dir) {
        error = errno;
        close(procFd);
        return false;
    }
    while (dirent* e = readdir(dir)) {
        if (!AllDigits(e->d_name))
            continue;
        unsigned long id = strtoul(e->d_name, nullptr, 10);
        if (id == 0 || id > INT_MAX)
            continue;
        std::string comm;
        if (!IsLiveProgram(procFd, e->d_name, comm))
            continue;
        std::string path, name;
        if (ExePath(procFd, e->d_name, path))
            name = FileNameOf(path);
        else if (!OwnName(procFd, e->d_name, comm, name))
            continue;
        ProcessEntry entry;
        entry.pid = static_cast<uint32_t>(id);
        entry.exeName = WidenName(name);
        if (!path.empty())
            entry.exePath = WidenName(path);
        entry.ownUser = RunsAsUs(procFd, e->d_name);
        out.push_back(std::move(entry));
    }
    closedir(dir);
    close(procFd);
    std::sort(out.begin(), out.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    if (out.empty()) {
        // We are a process of this user ourselves: an empty list means the table
        // was not readable.
        error = ESRCH;
        return false;
    }
    return true;
}

bool ExecutableInFolder(const ProcessEntry& process, const std::wstring& folder) {
    std::string exe, dir;
    if (process.exePath.empty() || folder.empty() ||
        !FromWide(process.exePath, Codeset::Ansi, exe) || !FromWide(folder, Codeset::Ansi, dir))
        return false;
    // The kernel gives the executable's path with every link resolved; the
    // folder is resolved the same way so that the two compare.
    char* real = realpath(dir.c_str(), nullptr);
    if (!real)
        return false;
    std::string resolved(real);
    free(real);
    if (resolved.empty() || resolved.back() != '/')
        resolved += '/';
    return exe.size() > resolved.size() && exe.compare(0, resolved.size(), resolved) == 0;
}

KillResult KillProcess(uint32_t pid) {
    // kill() reads 0 and negative numbers as process groups.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return KillResult::NoSuchProcess;
    const pid_t id = static_cast<pid_t>(pid);
    // A descriptor for the process pins it: its id cannot name another process
    // between the owner check and the signal. Where the system offers no such
    // descriptor, the check and the signal go by the id alone.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, id, 0));
    if (pidfd < 0 && errno == ESRCH)
        return KillResult::NoSuchProcess;
    // Root may signal anyone; another user's program is still never ours to end.
    if (!RunsAsUs(id)) {
        if (pidfd >= 0)
            close(pidfd);
        return kill(id, 0) == 0 || errno == EPERM ? KillResult::NotPermitted
                                                  : KillResult::NoSuchProcess;
    }
    int rc;
    if (pidfd >= 0) {
        rc = static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
        int error = errno;
        close(pidfd);
        errno = error;
    } else {
        rc = kill(id, SIGKILL);
    }
    return rc == 0 ? KillResult::Killed : FromErrno(errno);
}

namespace {

// posix_spawn of the program, detached: its own session, default signal
// handling, only the standard streams. pid receives its id.
bool SpawnDetached(const std::wstring& exePath, std::vector<std::string> args, pid_t& pid) {
    std::string path;
    if (exePath.empty() || !FromWide(exePath, Codeset::Ansi, path) || path.empty() ||
        path.find('\0') != std::string::npos)
        return false;
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    // The program must not inherit what this process changed for itself: a
    // blocked signal mask from a worker thread, or an ignored signal.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Only standard input, output and error go along: the log's descriptors,
    // sockets and whatever else this process holds open are ours alone.
    posix_spawn_file_actions_t files;
    if (posix_spawn_file_actions_init(&files) != 0) {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    // Output and error as this process got them, not the non-blocking stand-ins
    // it may have put in their place for itself.
    int rc = 0;
    for (int fd = 1; fd <= 2 && rc == 0; ++fd) {
        if (InheritedStandardStream(fd) != fd)
            rc = posix_spawn_file_actions_adddup2(&files, InheritedStandardStream(fd), fd);
    }
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid = -1;
    if (rc == 0)
        rc = posix_spawn(&pid, path.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

}  // namespace

bool StartProgram(const std::wstring& exePath, const std::string& params) {
    pid_t pid = -1;
    return SpawnDetached(exePath, SplitCommandLine(params), pid);
}

bool StartProgramWithArguments(const std::wstring& exePath, const std::vector<std::string>& args,
                               uint32_t& pid) {
    for (const std::string& a : args) {
        if (a.find('\0') != std::string::npos)
            return false;
    }
    pid_t started = -1;
    if (!SpawnDetached(exePath, args, started))
        return false;
    pid = static_cast<uint32_t>(started);
    return true;
}

WaitExitResult WaitForStartedProgram(uint32_t pid, int timeoutMs, int& exitCode) {
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return WaitExitResult::Failed;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (r == static_cast<pid_t>(pid)) {
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return WaitExitResult::Ended;
        }
        if (r < 0 && errno != EINTR)
            return WaitExitResult::Failed;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long elapsed =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (timeoutMs >= 0 && elapsed >= timeoutMs)
            return WaitExitResult::Running;
        // A child's end raises no event we could wait on without taking
        // SIGCHLD from the program that links us: poll briefly instead.
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool OwnCommandLine(std::wstring&) {
    return false;
}

}  // namespace platform
