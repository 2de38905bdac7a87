#include "platform/FileIo.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/win32/Native.h"

namespace platform {

namespace {

constexpr size_t kCopyBlock = 1 << 18;

int64_t FileTimeNs(const LARGE_INTEGER& t) {
    return t.QuadPart * 100;  // 100 ns units; the epoch does not matter here
}

bool FromHandle(HANDLE h, FileIdentity& out) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(h, &info) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return false;
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.size =
        static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    out.modifiedNs = FileTimeNs(basic.LastWriteTime);
    out.changedNs = FileTimeNs(basic.ChangeTime);
    return true;
}

// Others may read, write, rename and delete the file while it is open, as they
// may on POSIX: the identity tells a later step whether anything changed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The C library's number for the system's error, for callers that report errno.
void SetErrno(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        default:
            errno = EIO;
            break;
    }
}

}  // namespace

bool IdentityOf(const std::string& path, FileIdentity& out) {
    std::wstring wide;
    if (path.empty() || !win32::WidePath(path, wide))
        return false;
    // The link itself, never its target; only a plain file has an identity.
    win32::Handle h(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid() || GetFileType(h.get()) != FILE_TYPE_DISK)
        return false;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    return FromHandle(h.get(), out);
}

bool RenameFile(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    return win32::WidePath(from, wideFrom) && win32::WidePath(to, wideTo) &&
           MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool StandardErrorIsTerminal() {
    DWORD mode = 0;
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR &&
           GetConsoleMode(h, &mode);
}

bool File::IsOpen() const {
    return handle_ != nullptr;
}

File::~File() {
    Close();
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    std::wstring wide;
    if (path.empty() || !win32::WidePath(path, wide))
        return false;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::Read:
            break;
        case Mode::ReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        case Mode::CreateEmpty:
            access = GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            break;
        case Mode::Append:
            // Appending access alone: every write lands at the end.
            access = FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            break;
    }
    // Not inheritable (no security attributes): a started program gets none of it.
    HANDLE h = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder at the name is refused as access: the reason a user can act
        // on is that it is a folder, as POSIX reports it.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
        else
            SetErrno(error);
        return false;
    }
    // A device (CON, NUL, COM1) or a pipe at the name is never used.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EINVAL;
        return false;
    }
    handle_ = h;
    return true;
}

bool File::Close() {
    if (!handle_)
        return true;
    bool ok = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    return ok;
}

int64_t File::ReadAt(void* buffer, size_t length, int64_t offset) {
    if (!handle_)
        return -1;
    char* p = static_cast<char*>(buffer);
    int64_t done = 0;
    // One call takes at most a DWORD's worth; a positioned read on a handle
    // without overlapped I/O waits for its bytes.
    while (static_cast<size_t>(done) < length) {
        OVERLAPPED at{};
        const uint64_t pos = static_cast<uint64_t>(offset + done);
        at.Offset = static_cast<DWORD>(pos);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
        DWORD want = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), p + done, want, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
        if (got < want)
            break;
    }
    return done;
}

// The system has no copy between two open files by offset; the bytes go
// through a buffer.
int64_t File::CopyFrom(File& src, int64_t srcOffset, int64_t dstOffset, int64_t length) {
    if (!handle_ || !src.handle_)
        return -1;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
    if (!block)
        return -1;
    int64_t done = 0;
    while (done < length) {
        int64_t got = src.ReadAt(block.get(),
                                 static_cast<size_t>(std::min<int64_t>(length - done, kCopyBlock)),
                                 srcOffset + done);
        if (got < 0)
            return -1;
        if (got == 0)
            return done;
        for (int64_t put = 0; put < got;) {
            OVERLAPPED at{};
            const uint64_t pos = static_cast<uint64_t>(dstOffset + done + put);
            at.Offset = static_cast<DWORD>(pos);
            at.OffsetHigh = static_cast<DWORD>(pos >> 32);
            DWORD wrote = 0;
            if (!WriteFile(static_cast<HANDLE>(handle_), block.get() + put,
                           static_cast<DWORD>(got - put), &wrote, &at) ||
                wrote == 0)
                return -1;
            put += wrote;
        }
        done += got;
    }
    return done;
}

bool File::Write(const void* data, size_t length) {
    if (!handle_) {
        errno = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
        DWORD wrote = 0;
        if (!::WriteFile(static_cast<HANDLE>(handle_), p, chunk, &wrote, nullptr)) {
            SetErrno(GetLastError());
            return false;
        }
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        p += wrote;
        length -= wrote;
    }
    return true;
}

bool File::Truncate(int64_t length) {
    if (!handle_)
        return false;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &end,
                                      sizeof end) != 0;
}

bool File::Identity(FileIdentity& out) const {
    return handle_ && FromHandle(static_cast<HANDLE>(handle_), out);
}

}  // namespace platform
