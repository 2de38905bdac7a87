#include "platform/Process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <map>
#include <mutex>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/win32/Native.h"

namespace platform {

namespace {

// The path of an open file or folder with every link resolved, without the
// "\\?\" the system puts in front; empty when it cannot be learnt.
std::wstring FinalPath(HANDLE h) {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
                return L"\\\\" + path.substr(8);
            if (path.compare(0, 4, L"\\\\?\\") == 0)
                return path.substr(4);
            return path;
        }
        path.resize(n);
    }
    return std::wstring();
}

std::wstring ResolvedPath(const std::wstring& path) {
    win32::Handle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.valid() ? FinalPath(h.get()) : std::wstring();
}

// The executable's full path and whether the process runs as our user; both
// stay unknown (empty, false) for a process we may not look at.
void LookAt(ProcessEntry& entry) {
    win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.pid));
    if (!process.valid())
        return;
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, &path[0], &size)) {
        path.resize(size);
        entry.exePath = path;
    }
    entry.ownUser = win32::ProcessRunsAsUs(process.get());
}

}  // namespace

bool SnapshotProcesses(std::vector<ProcessEntry>& out, int& error) {
    out.clear();
    // The holder closes the snapshot on every way out.
    win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!snapshot.valid() || !Process32FirstW(snapshot.get(), &entry)) {
        error = static_cast<int>(GetLastError());
        return false;
    }
    // In the snapshot's own order, which is the order the first match is
    // taken in. The idle process (id 0) runs no program.
    do {
        if (entry.th32ProcessID != 0) {
            ProcessEntry process;
            process.pid = entry.th32ProcessID;
            process.exeName = entry.szExeFile;
            LookAt(process);
            out.push_back(std::move(process));
        }
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry));
    error = 0;
    return true;
}

bool ExecutableInFolder(const ProcessEntry& process, const std::wstring& folder) {
    if (process.exePath.empty() || folder.empty())
        return false;
    // Both resolved by the system, so that links, short names and case do not
    // decide; file names on Windows compare without case.
    std::wstring exe = ResolvedPath(process.exePath);
    std::wstring dir = ResolvedPath(folder);
    if (exe.empty() || dir.empty())
        return false;
    if (!IsPathSeparator(dir.back()))
        dir += L'\\';
    return exe.size() > dir.size() &&
           CompareStringOrdinal(exe.c_str(), static_cast<int>(dir.size()), dir.c_str(),
                                static_cast<int>(dir.size()), TRUE) == CSTR_EQUAL;
}

KillResult KillProcess(uint32_t pid) {
    if (pid == 0)
        return KillResult::NoSuchProcess;
    // The open handle pins the process: its id cannot name another one
    // between the owner check and the termination.
    win32::Handle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        DWORD error = GetLastError();
        return error == ERROR_INVALID_PARAMETER ? KillResult::NoSuchProcess
                                                : KillResult::NotPermitted;
    }
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE)
        return KillResult::NoSuchProcess;
    // An administrator may end anyone's program; another user's is still
    // never ours to end.
    if (!win32::ProcessRunsAsUs(process.get()))
        return KillResult::NotPermitted;
    if (!TerminateProcess(process.get(), 9))
        return GetLastError() == ERROR_ACCESS_DENIED ? KillResult::NotPermitted
                                                     : KillResult::Failed;
    return KillResult::Killed;
}

bool StartProgram(const std::wstring& exePath, const std::string& params) {
    if (exePath.empty() || exePath.find(L'\0') != std::wstring::npos ||
        params.find('\0') != std::string::npos)
        return false;
    // The parameter text goes as it is, unquoted: the program splits it by the
    // command-line rules. None of our handles is inheritable, so the program
    // gets none of them; it inherits the current folder and the environment.
    std::string narrowPath;
    std::wstring back;
    if (FromWide(exePath, Codeset::Ansi, narrowPath) && ToWide(narrowPath, Codeset::Ansi, back) &&
        back == exePath) {
        HINSTANCE r = ShellExecuteA(nullptr, "open", narrowPath.c_str(), params.c_str(), nullptr,
                                    SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(r) > 32;
    }
    // A path that the ANSI code page cannot spell is started by its wide form,
    // with the parameter text read in that code page as the narrow call would.
    std::wstring wideParams;
    if (!ToWide(params, Codeset::Ansi, wideParams, Unmappable::Substitute))
        return false;
    HINSTANCE r = ShellExecuteW(nullptr, L"open", exePath.c_str(), wideParams.c_str(), nullptr,
                                SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

namespace {

// The programs started with StartProgramWithArguments that are still to be
// collected, each with the handle that pins it: its id cannot name another
// process until the handle is closed.
struct StartedPrograms {
    std::mutex lock;
    std::map<uint32_t, HANDLE> handles;
};

StartedPrograms& Started() {
    static StartedPrograms* programs = new StartedPrograms();  // outlives every caller
    return *programs;
}

}  // namespace

bool StartProgramWithArguments(const std::wstring& exePath, const std::vector<std::string>& args,
                               uint32_t& pid) {
    // A double quote cannot be part of a Windows path, and would end the
    // program's name early in the command line.
    if (exePath.empty() || exePath.find_first_of(std::wstring(L"\0\"", 2)) != std::wstring::npos)
        return false;
    // The program's name is quoted so that its blanks stay in it; the
    // arguments follow as they stand, written by the caller for the program's
    // own parser. They are text in the ANSI code page, as the program's narrow
    // view of its command line gives them back.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    for (const std::string& a : args) {
        std::wstring wide;
        if (a.find('\0') != std::string::npos ||
            !ToWide(a, Codeset::Ansi, wide, Unmappable::Substitute))
            return false;
        commandLine += L" " + wide;
    }
    // None of our handles goes along; the program's standard streams are its
    // own (a console program started from a console shares that console).
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    StartedPrograms& started = Started();
    std::lock_guard<std::mutex> g(started.lock);
    started.handles[pi.dwProcessId] = pi.hProcess;
    pid = pi.dwProcessId;
    return true;
}

WaitExitResult WaitForStartedProgram(uint32_t pid, int timeoutMs, int& exitCode) {
    StartedPrograms& started = Started();
    HANDLE process;
    {
        std::lock_guard<std::mutex> g(started.lock);
        auto it = started.handles.find(pid);
        if (it == started.handles.end())
            return WaitExitResult::Failed;
        process = it->second;
    }
    // Another thread may wait for the same program; only one collects it.
    DWORD wait =
        WaitForSingleObject(process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (wait == WAIT_TIMEOUT)
        return WaitExitResult::Running;
    if (wait != WAIT_OBJECT_0)
        return WaitExitResult::Failed;
    std::lock_guard<std::mutex> g(started.lock);
    auto it = started.handles.find(pid);
    if (it == started.handles.end() || it->second != process)
        return WaitExitResult::Failed;
    DWORD code = 0;
    BOOL known = GetExitCodeProcess(process, &code);
    CloseHandle(process);
    started.handles.erase(it);
    if (!known)
        return WaitExitResult::Failed;
    // The low byte, as a POSIX parent sees an exit status: the updater's -1
    // reads 255 on both systems. A program ended by KillProcess reads 9.
    exitCode = static_cast<int>(code & 0xFF);
    return WaitExitResult::Ended;
}

uint32_t CurrentProcessId() {
    return GetCurrentProcessId();
}

bool OwnCommandLine(std::wstring& out) {
    const wchar_t* text = GetCommandLineW();
    if (!text)
        return false;
    // The program's name ends, as the runtime reads it, at the first blank or
    // tab outside double quotes; no backslash rule applies to it.
    bool quoted = false;
    for (; *text; ++text) {
        if (*text == L'"')
            quoted = !quoted;
        else if (!quoted && (*text == L' ' || *text == L'\t'))
            break;
    }
    while (*text == L' ' || *text == L'\t')
        ++text;
    out = text;
    return true;
}

}  // namespace platform
