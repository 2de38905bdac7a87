/*
 * Appends bytes to a log that must be a plain disk file with a single link, owned by this
 * process's user. Open creates or opens the file, then checks the open handle rather than the
 * name, and stores it in handle_ only once every check has passed. Write and Close work on that
 * field, where null means closed.
 */
#include "platform/LogFile.h"

#include <aclapi.h>
#include <windows.h>

#include "platform/win32/Native.h"

namespace platform {

namespace {

// Whether the file's owner is this process's user.
bool OwnedByUs(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
        return false;
    // owner points into sd, so the comparison has to come before LocalFree.
    bool ours = win32::IsOwnUser(owner);
    LocalFree(sd);
    return ours;
}

}  // namespace

bool LogFile::IsOpen() const {
    return handle_ != nullptr;
}

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string& path) {
    Close();
    std::wstring wide;
    if (path.empty() || !win32::WidePath(path, wide))
        return false;
    // A link at the name is opened as itself, never followed, and refused
    // below; so is a device or a pipe. Others may read the log meanwhile.
    HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        info.nNumberOfLinks != 1 || !OwnedByUs(h)) {
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    return true;
}

void LogFile::Write(const char* data, size_t size) {
    if (!handle_)
        return;
    while (size > 0) {
        DWORD wrote = 0;
        // WriteFile takes a DWORD length, so 3 GiB goes out as three chunks of 1 GiB when each is
        // written whole; after a short write the loop resumes at the first unwritten byte.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!WriteFile(static_cast<HANDLE>(handle_), data, chunk, &wrote, nullptr) || wrote == 0)
            return;
        data += wrote;
        size -= wrote;
    }
}

void LogFile::Close() {
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace platform
