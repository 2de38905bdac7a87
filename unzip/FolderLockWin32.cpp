#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Text.h"
#include "unzip/FailureNote.h"
#include "unzip/FolderLock.h"

namespace unzip {

namespace {

// The folder's own path, with links and short names resolved and case
// folded, so that every spelling of one folder names one mutex.
bool Identity(const std::string& folder, std::wstring& out) {
    std::wstring wide;
    if (!platform::ToWide(folder, platform::Codeset::Native, wide))
        return false;
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    wchar_t path[32768];
    DWORD n = GetFinalPathNameByHandleW(h, path, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= 32768)
        return false;
    out.assign(path, n);
    CharUpperBuffW(&out[0], static_cast<DWORD>(out.size()));
    return true;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) {
    std::wstring identity;
    if (!Identity(folder, identity)) {
        NoteFailure(folder, ENOENT);
        return;
    }
    // A mutex name may not hold a backslash, and has a length limit: a hash
    // of the path stands for it.
    uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : identity) {
        hash ^= static_cast<uint16_t>(c);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"kvt-unzip-%016llx-%zu", static_cast<unsigned long long>(hash),
             identity.size());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex) {
        NoteFailure(folder, EACCES);
        return;
    }
    // A holder that died leaves the mutex abandoned: the lock is ours then,
    // and the journal says what it left behind.
    switch (WaitForSingleObject(mutex, 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            mutex_ = mutex;
            state_ = State::Held;
            return;
        case WAIT_TIMEOUT:
            state_ = State::Busy;
            break;
        default:
            NoteFailure(folder, EIO);
            break;
    }
    CloseHandle(mutex);
}

FolderLock::~FolderLock() {
    if (mutex_) {
        ReleaseMutex(static_cast<HANDLE>(mutex_));
        CloseHandle(static_cast<HANDLE>(mutex_));
    }
}

}  // namespace unzip
