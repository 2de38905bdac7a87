#include "platform/NamedMutex.h"

#include <windows.h>

#include "platform/Text.h"

// The system's own named mutexes, in the local namespace of the user's log-on
// session (a name without a "Global\" prefix). A mutex exists while any handle
// to it is open; one whose owning thread ended without releasing it is
// abandoned, and the next wait says so.

namespace platform {

namespace {

bool WideName(const std::string& name, std::wstring& out) {
    return !name.empty() && ToWide(name, Codeset::Ansi, out) &&
           out.find(L'\0') == std::wstring::npos;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    std::wstring wide;
    if (!WideName(name, wide))
        return nullptr;
    HANDLE h = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, wide.c_str());
    if (!h)
        return nullptr;
    return std::unique_ptr<NamedMutex>(new NamedMutex(h));
}

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool initialOwner) {
    std::wstring wide;
    if (!WideName(name, wide))
        return nullptr;
    HANDLE h = CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, wide.c_str());
    if (!h)
        return nullptr;
    // Opening one that exists already gives no ownership, whatever was asked.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    std::unique_ptr<NamedMutex> m(new NamedMutex(h));
    m->held_ = initialOwner && !existed;
    return m;
}

NamedMutex::~NamedMutex() {
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs) {
    if (!handle_)
        return WaitResult::Failed;
    switch (WaitForSingleObject(static_cast<HANDLE>(handle_), timeoutMs)) {
        case WAIT_OBJECT_0:
            held_ = true;
            return WaitResult::Acquired;
        case WAIT_ABANDONED:
            held_ = true;
            return WaitResult::Abandoned;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
    }
}

void NamedMutex::Release() {
    if (!held_)
        return;
    ReleaseMutex(static_cast<HANDLE>(handle_));
    held_ = false;
}

}  // namespace platform
