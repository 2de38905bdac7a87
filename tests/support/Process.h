// Child processes for integration tests: started without a shell, output to a
// file, waited for with a bound, and ended by their own id only.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Standard output and error of a child, in place of its output file: a
// descriptor of the caller's (kept open by the caller), or kClosedStream to
// start the child with that stream closed.
constexpr int kClosedStream = -2;
struct ChildStreams {
    int out = -1;  // -1: the output file (or /dev/null)
    int err = -1;  // -1: the same as out
};

class Child {
  public:
    Child() = default;
    ~Child();  // kills (signal 9) and reaps a child that still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv[0] (a path) with the arguments, the current environment plus
    // extraEnv ("NAME=value"; a bare "NAME" removes the variable), in cwd when
    // not empty; stdout and stderr go to outputFile when not empty, else to
    // /dev/null, unless streams says otherwise.
    bool Start(const std::vector<std::string>& argv, const std::string& cwd = std::string(),
               const std::string& outputFile = std::string(),
               const std::vector<std::string>& extraEnv = {},
               const ChildStreams& streams = ChildStreams());
    // Waits up to timeoutMs; true when the child ended. exitCode() is the code
    // (0..255), or 128 + signal for a child ended by a signal.
    bool Wait(int timeoutMs);
    bool Running();
    void Kill();
    // Asks the child to end (SIGTERM where there are signals); Kill if it cannot be asked.
    void Terminate();
    pid_t pid() const { return pid_; }
    int exitCode() const { return exitCode_; }

  private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
    void* handle_ = nullptr;  // the process handle, where the system gives one
    bool hosted_ = false;     // run for us on the Linux side (under wine)
};

// The exit code of a child that platform::KillProcess ended: 128 + 9 where
// signal 9 ended it, the code it was ended with (9) on Windows.
int KilledExitCode();

// The exit code of a program whose main returned -1: 255 where a code is one
// byte (POSIX), -1 on Windows, where it is all 32 bits.
int MinusOneExitCode();

// The session a process belongs to (POSIX sessions, which a detached program
// leaves); -1 where the system has none of that kind or the process is gone.
long SessionOf(long pid);

// A pipe for a child's output that this process never reads: its reading end
// closed before the child starts (broken), or filled to the brim (full).
class UnreadPipe {
  public:
    enum class Kind { Broken, Full };
    explicit UnreadPipe(Kind kind);
    ~UnreadPipe();
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;
    // The writing end, a descriptor for ChildStreams; -1 when no pipe was made.
    int writeEnd() const { return fds_[1]; }

  private:
    int fds_[2] = {-1, -1};
};

// Runs body in a forked copy of this process as the user and group id (no
// supplementary groups) and gives its exit code: 255 when the ids could not be
// taken, -1 where processes cannot be forked (Windows).
int RunForkedAs(unsigned id, const std::function<int()>& body);

// The standard streams, by number, that a program the product starts detached
// holds: 0, 1 and 2 on POSIX; none on Windows, where a desktop program that
// the shell starts gets no standard handles.
std::vector<std::string> StandardStreamsOfAStartedProgram();

// A path as programs of the Linux side name it: under wine, the folder behind
// drive Z:; elsewhere the path itself.
std::string HostPath(const std::string& path);

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::string output;
};

// Runs a program to its end (killing it after timeoutMs) and returns its output.
RunResult RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                     const std::string& cwd = std::string(),
                     const std::vector<std::string>& extraEnv = {});

// Runs a program with a terminal as its standard error (its output goes
// nowhere) and gives what the terminal showed. False where the tests have no
// terminal whose screen they can read: under wine a program started on a
// pseudo console writes nothing that comes out of it.
bool RunOnTerminal(const std::vector<std::string>& argv, int timeoutMs, RunResult& out);

}  // namespace testing_support
