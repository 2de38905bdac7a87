/*
 * Converts paths between native and wide text, and tells whether a SID or a process belongs to
 * this process's user. That user is read from the process token on first use and kept in one
 * static record that later calls share. A check by process id goes from handle to token to SID and
 * ends in the same comparison; a step that fails gives false.
 */
#include "platform/win32/Native.h"

#include <sddl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Text.h"

namespace platform {
namespace win32 {

namespace {

// The token's user, copied out of its buffer.
bool TokenUser(HANDLE token, std::vector<unsigned char>& buffer) {
    DWORD size = 0;
    // This call passes no buffer and only learns the size needed; the second one fills it.
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    if (size == 0)
        return false;
    buffer.resize(size);
    return GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size) != 0;
}

PSID SidOf(std::vector<unsigned char>& buffer) {
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

struct OwnUser {
    std::vector<unsigned char> token;
    std::wstring text;
};

const OwnUser& Own() {
    static std::once_flag once;
    static OwnUser own;
    // Runs once even when the token cannot be read, so an empty record stays empty until the
    // process ends.
    std::call_once(once, [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        if (TokenUser(token, own.token)) {
            LPWSTR text = nullptr;
            if (ConvertSidToStringSidW(SidOf(own.token), &text)) {
                own.text = text;
                LocalFree(text);
            }
        } else {
            own.token.clear();
        }
        CloseHandle(token);
    });
    return own;
}

}  // namespace

bool WidePath(const std::string& path, std::wstring& out) {
    // An embedded null is refused because a W call would take the path as ending there.
    return ToWide(path, Codeset::Native, out) && out.find(L'\0') == std::wstring::npos;
}

std::string NativePath(const std::wstring& path) {
    std::string out;
    (void)FromWide(path, Codeset::Native, out, Unmappable::Substitute);
    return out;
}

bool IsOwnUser(PSID sid) {
    const OwnUser& own = Own();
    if (own.token.empty() || !sid || !IsValidSid(sid))
        return false;
    // The copy gives SidOf a buffer that is not const; the Sid pointer in it still leads into
    // own.token, which is static and outlives the call.
    std::vector<unsigned char> copy = own.token;
    return EqualSid(SidOf(copy), sid) != 0;
}

bool ProcessRunsAsUs(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    std::vector<unsigned char> buffer;
    bool ours = TokenUser(token, buffer) && IsOwnUser(SidOf(buffer));
    CloseHandle(token);
    return ours;
}

bool ProcessIdRunsAsUs(DWORD pid) {
    if (pid == GetCurrentProcessId())
        return true;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.valid() && ProcessRunsAsUs(process.get());
}

const std::wstring& OwnUserSidText() {
    return Own().text;
}

}  // namespace win32
}  // namespace platform
