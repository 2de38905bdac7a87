#include "platform/Process.h"

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "platform/Text.h"
#include "platform/win32/Native.h"

namespace platform {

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
        if (entry.th32ProcessID != 0)
            out.push_back(ProcessEntry{entry.th32ProcessID, entry.szExeFile});
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry));
    return true;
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

}  // namespace platform
