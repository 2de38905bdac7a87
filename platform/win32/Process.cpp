#include "platform/Process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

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
