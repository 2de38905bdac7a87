// What every Windows twin of this layer shares: native paths (UTF-8 in this
// layer's narrow strings) to and from the wide text the W calls take, a handle
// that closes itself, and the identity of this process's user.
#pragma once
#include <windows.h>

#include <string>

namespace platform {
namespace win32 {

// A native path as the W calls take it; false for text that is not UTF-8.
bool WidePath(const std::string& path, std::wstring& out);
// A wide path as this layer hands it out (UTF-8).
std::string NativePath(const std::wstring& path);

// Closes a kernel handle when it goes; null and INVALID_HANDLE_VALUE hold none.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE h = nullptr) {
        if (valid())
            CloseHandle(h_);
        h_ = h;
    }
    HANDLE Release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }

  private:
    HANDLE h_ = nullptr;
};

// Whether the process with this handle (PROCESS_QUERY_LIMITED_INFORMATION)
// runs as the user this process runs as. False when that cannot be learnt.
bool ProcessRunsAsUs(HANDLE process);

// The same test for a process named by its id.
bool ProcessIdRunsAsUs(DWORD pid);

// This process's user as a security identifier in its text form ("S-1-5-...");
// empty when it cannot be read.
const std::wstring& OwnUserSidText();

// Whether a security identifier is this process's user.
bool IsOwnUser(PSID sid);

}  // namespace win32
}  // namespace platform
