// Processes: a snapshot of everyone's with each one's id and executable file
// name, termination of our own user's by id, and starting a program detached
// from us.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    uint32_t pid = 0;
    // The file name of the process's executable, without its folder.
    std::wstring exeName;
    // The executable's full path where this process may read it (always for
    // our own user's processes, for everyone's when we are root), else empty:
    // then exeName is only what the process calls itself.
    std::wstring exePath;
    // Whether it runs as this process's user (by its real and effective ids).
    bool ownUser = false;
};

// Lists the live processes of every user in ascending id order, each under the
// file name of its executable where that can be read, else under the name the
// process gives itself (its first argument's file name, else its command name).
// Kernel threads, processes with no name to learn, and those that have exited
// but are not yet reaped are left out. False, with error set to the system's
// error number, when the process table cannot be read at all.
// On Windows: the system's process snapshot, in its own order, each under the
// file name the snapshot gives (the idle process left out).
[[nodiscard]] bool SnapshotProcesses(std::vector<ProcessEntry>& out, int& error);

// Whether the process's executable is known to lie inside the folder (at any
// depth), with links in the folder's path resolved. False when its path could
// not be read.
[[nodiscard]] bool ExecutableInFolder(const ProcessEntry& process, const std::wstring& folder);

enum class KillResult { Killed, NoSuchProcess, NotPermitted, Failed };

// Ends the process at once (signal 9) when it runs as this process's user (by
// its real and effective ids); another user's process is never signalled, even
// by root, and gives NotPermitted. Id 0 and ids beyond the system's range never
// name a process here, so they can never reach a process group.
[[nodiscard]] KillResult KillProcess(uint32_t pid);

// Starts the executable with the parameter text split into arguments by the
// Windows command-line rules (see CommandLine.h), never through a shell. The
// program runs in a session of its own so that it outlives us, inherits the
// current folder, the environment and standard input, output and error (no
// other descriptor), and is not waited for. False when the
// path is empty or cannot be converted, or the program cannot be started.
[[nodiscard]] bool StartProgram(const std::wstring& exePath, const std::string& params);

// Starts the executable as StartProgram does, handing it exactly these
// arguments (none may hold a zero byte), and gives its id for
// WaitForStartedProgram. Where programs receive one command-line text instead,
// that text is the arguments joined by single blanks, as they stand: the
// caller has written them the way the program's own parser reads them.
[[nodiscard]] bool StartProgramWithArguments(const std::wstring& exePath,
                                             const std::vector<std::string>& args, uint32_t& pid);

enum class WaitExitResult { Ended, Running, Failed };

// Waits up to timeoutMs (negative: no limit) for a program this process started
// with StartProgramWithArguments to end, and collects it. exitCode is its code
// (0..255), or 128 + the signal that ended it; on Windows, which has no
// signals, the low byte of the process's exit code (-1 reads 255). Failed when
// the id is not a program of ours that is still to be collected.
[[nodiscard]] WaitExitResult WaitForStartedProgram(uint32_t pid, int timeoutMs, int& exitCode);

// The id of this process.
[[nodiscard]] uint32_t CurrentProcessId();

// The text this process was started with after its program's name, exactly as
// the system hands it over: on Windows the wide command line (which the C
// runtime's narrow arguments would pass through the ANSI code page). False on
// POSIX, where a process gets its arguments one by one.
bool OwnCommandLine(std::wstring& out);

}  // namespace platform
