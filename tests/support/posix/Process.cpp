/*
 * Starts child processes with posix_spawn, waits for them by polling, and turns their end into one
 * exit code. Child holds at most one live process: Start sets pid_, and Wait clears it once the
 * process is reaped, which makes later calls do nothing. RunProgram builds on this with a
 * temporary file for the output, and RunOnTerminal wraps RunProgram in script(1).
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/Sandbox.h"

extern char** environ;

namespace testing_support {

// Gives 137, the same 128 plus signal number that Child::Wait reports for a killed child.
int KilledExitCode() {
    return 128 + SIGKILL;
}

// An exit status keeps only its low eight bits, so exit(-1) arrives as 255.
int MinusOneExitCode() {
    return 255;
}

UnreadPipe::UnreadPipe(Kind kind) {
    if (pipe2(fds_, O_CLOEXEC) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    if (kind == Kind::Broken) {
        close(fds_[0]);
        fds_[0] = -1;
        return;
    }
    // Filling has to stop at a full pipe instead of hanging, so writes fail there with EAGAIN and
    // end the loop.
    fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    while (write(fds_[1], block, sizeof block) > 0) {
    }
    // The flag belongs to the open pipe, which a child's duplicate shares. Cleared, the next write
    // blocks, as nobody reads.
    fcntl(fds_[1], F_SETFL, 0);
}

UnreadPipe::~UnreadPipe() {
    for (int fd : fds_)
        if (fd >= 0)
            close(fd);
}

long SessionOf(long pid) {
    return static_cast<long>(getsid(static_cast<pid_t>(pid)));
}

// Runs body in a forked copy under the given user and group id. Returns its exit code, 128 plus
// the signal if it was killed, or -1 if fork or waitpid failed.
int RunForkedAs(unsigned id, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(id)) != 0 ||
            setuid(static_cast<uid_t>(id)) != 0)
            _exit(255);
        // _exit skips the exit handlers and stdio buffers that the fork copied from the parent.
        _exit(body());
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Child::~Child() {
    if (pid_ > 0) {
        Kill();
    }
}

bool Child::Start(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::string& outputFile, const std::vector<std::string>& extraEnv,
                  const ChildStreams& streams) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string& add : extraEnv) {
        // An entry "A=1" replaces an inherited "A=0", while a bare "A" only removes it. Comparing
        // with the "=" included keeps "AB=0" in place.
        std::string name = add.substr(0, add.find('='));
        for (auto it = env.begin(); it != env.end();) {
            if (it->compare(0, name.size() + 1, name + "=") == 0)
                it = env.erase(it);
            else
                ++it;
        }
        if (add.find('=') != std::string::npos)
            env.push_back(add);
    }
    std::vector<char*> envp;
    // These pointers refer into env and argv, so neither may change before the spawn.
    for (auto& s : env)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = outputFile.empty() ? std::string("/dev/null") : outputFile;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (streams.out == kClosedStream)
        posix_spawn_file_actions_addclose(&actions, 1);
    else if (streams.out >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
    // The actions run in order, so descriptor 1 is already set up when 2 is duplicated from it.
    // Both then share one file offset and their output stays in sequence.
    if (streams.err == kClosedStream)
        posix_spawn_file_actions_addclose(&actions, 2);
    else if (streams.err >= 0)
        posix_spawn_file_actions_adddup2(&actions, streams.err, 2);
    else if (streams.out != kClosedStream)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addclose(&actions, 2);
    // Comes after the opens, so a relative output path is resolved in the parent's folder, not in
    // cwd.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Returns true when no child is left to wait for, false on timeout. A timeout of 0 checks exactly
// once, which Running relies on.
bool Child::Wait(int timeoutMs) {
    if (pid_ <= 0)
        return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // A reaped pid may be reused by the system, so it is forgotten before a later Kill
            // could signal a stranger.
            pid_ = -1;
            return true;
        }
        if (r < 0) {
            pid_ = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Only sends the signal. The pid is kept, so a Wait must still collect the child.
void Child::Terminate() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
}

std::string HostPath(const std::string& path) {
    return path;
}

bool Child::Running() {
    return !Wait(0);
}

void Child::Kill() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    // SIGKILL takes effect asynchronously; the wait reaps the child and records its exit code.
    Wait(10000);
}

RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::string& cwd,
                     const std::vector<std::string>& extraEnv) {
    RunResult result;
    const std::string path = MakeTempFile("updater-run");
    if (path.empty())
        return result;
    Child child;
    if (child.Start(argv, cwd, path, extraEnv)) {
        result.finished = child.Wait(timeoutMs);
        // Kill also waits, so exitCode() below reflects the forced end, normally 137.
        if (!result.finished)
            child.Kill();
        result.exitCode = child.exitCode();
    }
    result.output = ReadFile(path);
    unlink(path.c_str());
    return result;
}

bool RunOnTerminal(const std::vector<std::string>& argv, int timeoutMs, RunResult& out) {
    // script(1) gives the command a pseudo-terminal and copies its screen out;
    // every word is quoted for its shell.
    std::string command;
    for (const std::string& a : argv) {
        // Inside single quotes only the quote itself is special: it's becomes 'it'\''s'.
        std::string quoted = "'";
        for (char c : a)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += quoted + "' ";
    }
    out = RunProgram({"/usr/bin/script", "-qec", command + ">/dev/null", "/dev/null"}, timeoutMs);
    return true;
}

std::vector<std::string> StandardStreamsOfAStartedProgram() {
    return {"0", "1", "2"};
}

}  // namespace testing_support
