#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/CommandLine.h"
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

// A process that has exited but is not yet reaped (Z), or is being torn down
// (X), is gone as far as anyone looking for a running program is concerned.
bool IsExited(int procFd, const char* pid) {
    std::string path = std::string(pid) + "/stat";
    int fd = openat(procFd, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return true;
    buf[n] = '\0';
    // The command name in parentheses may itself hold ") ", so the state is
    // the field after the last closing parenthesis.
    const char* close = strrchr(buf, ')');
    if (!close || close[1] != ' ' || close[2] == '\0')
        return true;
    return close[2] == 'Z' || close[2] == 'X';
}

// The file name of the process's executable, or false when it cannot be read
// (another user's process, a kernel thread, a process that just ended).
bool ExeFileName(int procFd, const char* pid, std::string& out) {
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
    size_t slash = path.rfind('/');
    out = slash == std::string::npos ? path : path.substr(slash + 1);
    return !out.empty();
}

std::wstring WidenName(const std::string& name) {
    std::wstring wide;
    if (ToWide(name, Codeset::Ansi, wide))
        return wide;
    // A name the code set cannot carry is kept byte by byte: such a name holds
    // bytes above 127, which no searched-for name can match anyway.
    wide.clear();
    for (unsigned char c : name)
        wide += static_cast<wchar_t>(c);
    return wide;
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
    const uid_t me = geteuid();
    while (dirent* e = readdir(dir)) {
        if (!AllDigits(e->d_name))
            continue;
        unsigned long id = strtoul(e->d_name, nullptr, 10);
        if (id == 0 || id > INT_MAX)
            continue;
        struct stat st;
        if (fstatat(procFd, e->d_name, &st, 0) != 0 || st.st_uid != me)
            continue;
        std::string name;
        if (!ExeFileName(procFd, e->d_name, name) || IsExited(procFd, e->d_name))
            continue;
        out.push_back(ProcessEntry{static_cast<uint32_t>(id), WidenName(name)});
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

KillResult KillProcess(uint32_t pid) {
    // kill() reads 0 and negative numbers as process groups.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return KillResult::NoSuchProcess;
    if (kill(static_cast<pid_t>(pid), SIGKILL) == 0)
        return KillResult::Killed;
    switch (errno) {
        case ESRCH:
            return KillResult::NoSuchProcess;
        case EPERM:
            return KillResult::NotPermitted;
        default:
            return KillResult::Failed;
    }
}

bool StartProgram(const std::wstring& exePath, const std::string& params) {
    std::string path;
    if (exePath.empty() || !FromWide(exePath, Codeset::Ansi, path) || path.empty() ||
        path.find('\0') != std::string::npos)
        return false;
    std::vector<std::string> args = SplitCommandLine(params);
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
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

}  // namespace platform
