#include "platform/Files.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Native.h"

namespace platform {

using win32::Handle;
using win32::NativePath;
using win32::WidePath;

namespace {

bool IsDriveRoot(const std::wstring& path) {
    return (path.size() == 2 || path.size() == 3) && path[1] == L':' &&
           (path.size() == 2 || IsPathSeparator(path[2]));
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the components of a path begin after its root: past "C:\", or past
// "\\server\share\" (also "\\?\C:\"), whose parts cannot be created.
size_t FirstComponent(const std::wstring& path) {
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        size_t pos = 2;
        for (int part = 0; part < 2 && pos < path.size(); ++part) {
            while (pos < path.size() && !IsPathSeparator(path[pos]))
                ++pos;
            ++pos;
        }
        if (path.size() > 6 && path[2] == L'?' && path[5] == L':')
            pos = 7;
        return pos;
    }
    if (path.size() >= 2 && path[1] == L':')
        return path.size() > 2 && IsPathSeparator(path[2]) ? 3 : 2;
    return IsPathSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool IsAbsolutePath(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && IsPathSeparator(path[2]))
        return true;
    return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::string ExecutablePath() {
    std::vector<wchar_t> buf(1024);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return std::string();
        if (n < buf.size())
            return NativePath(std::wstring(buf.data(), n));
        if (buf.size() >= 32768)
            return std::string();
        buf.resize(buf.size() * 2);
    }
}

bool PathExists(const std::string& path) {
    std::wstring wide;
    return !path.empty() && WidePath(path, wide) &&
           GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Modes do not apply: a folder takes the access rules of the folder it is made
// in, and those under the user's profile are the user's alone.
bool CreateFolder(const std::string& path, unsigned) {
    std::wstring wide;
    if (path.empty() || !WidePath(path, wide))
        return false;
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    return IsFolder(wide);
}

bool CreateFolderChain(const std::string& path, unsigned mode) {
    std::wstring wide;
    if (path.empty() || !WidePath(path, wide))
        return false;
    for (size_t pos = FirstComponent(wide); pos < wide.size(); ++pos) {
        if (IsPathSeparator(wide[pos]) && !IsDriveRoot(wide.substr(0, pos)))
            CreateDirectoryW(wide.substr(0, pos).c_str(), nullptr);
    }
    return CreateFolder(path, mode);
}

ReadResult ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes,
                           bool followLinks) {
    std::wstring wide;
    if (path.empty() || !WidePath(path, wide))
        return ReadResult::Missing;
    // Backup semantics opens a folder too, so that it is told apart from a file
    // that cannot be opened; a link is opened itself when links are refused.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, flags, nullptr));
    if (!file.valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? ReadResult::Missing
                   : ReadResult::OpenFailed;
    }
    // A device (CON, NUL, a serial port) or a pipe is never read from.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return ReadResult::NotRegular;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes)
        return ReadResult::Failed;
    std::string data;
    char buf[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr))
            return ReadResult::Failed;
        if (n == 0)
            break;
        data.append(buf, n);
        if (data.size() > maxBytes)
            return ReadResult::Failed;
    }
    out.swap(data);
    return ReadResult::Ok;
}

namespace {

// The extended disposition and its flags, which older headers lack.
constexpr int kFileDispositionInfoEx = 21;
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

// A free name beside the file for the rest of its life: it does not begin with
// the file's own name, so nothing that looks for that name's family finds it.
std::wstring AsideName(const std::wstring& path) {
    static volatile LONG counter = 0;
    size_t cut = path.size();
    while (cut > 0 && !IsPathSeparator(path[cut - 1]))
        --cut;
    return path.substr(0, cut) + L"~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter)) + L"-" + path.substr(cut) + L".removed";
}

}  // namespace

// A file that another handle still holds (a reader that keeps digesting it)
// loses its name at once, as it does on POSIX: a later file of that name can
// be created and a listing no longer shows it. Deleting it in the plain way
// would leave the name in the folder, refusing any new file there, until the
// last handle closes. Where the system cannot remove a name on the spot, the
// file is marked for deletion first (so nothing is ever left behind that plain
// deletion would not leave) and then moved aside, where it goes with its last
// handle.
bool RemoveFile(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !WidePath(path, wide))
        return false;
    // The link itself is removed, never what it points to; a folder is not
    // opened without backup semantics, so it is never removed here.
    Handle file(CreateFileW(wide.c_str(), DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        return false;
    DWORD posix = kDispositionDelete | kDispositionPosixSemantics;
    if (SetFileInformationByHandle(file.get(),
                                   static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileDispositionInfoEx),
                                   &posix, sizeof posix))
        return true;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return false;
    const std::wstring aside = AsideName(wide);
    std::vector<char> rename(sizeof(FILE_RENAME_INFO) + aside.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(rename.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(aside.size() * sizeof(wchar_t));
    std::copy(aside.begin(), aside.end(), info->FileName);
    // Best effort: when the move is refused the name stays until the last
    // handle closes, as after a plain deletion.
    (void)SetFileInformationByHandle(file.get(), FileRenameInfo, info,
                                     static_cast<DWORD>(rename.size()));
    return true;
}

bool FreeDiskSpace(const std::string& path, uint64_t& bytes) {
    std::wstring wide;
    if (path.empty() || !WidePath(path, wide))
        return false;
    // The call wants a folder; a file's own folder holds the same volume.
    if (!IsFolder(wide)) {
        size_t slash = LastPathSeparator(wide);
        if (slash == std::wstring::npos)
            return false;
        wide.resize(slash + 1);
    }
    if (!wide.empty() && !IsPathSeparator(wide.back()))
        wide += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

std::string HomeFolder() {
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    if (home && IsAbsolutePath(home))
        return NativePath(home);
    wchar_t buf[MAX_PATH];
    if (SHGetSpecialFolderPathW(nullptr, buf, CSIDL_PROFILE, FALSE) && IsAbsolutePath(buf))
        return NativePath(buf);
    return std::string();
}

std::string UserBaseFolder(const char* variable, const char* homeRelative) {
    std::wstring name;
    if (!WidePath(variable, name))
        return std::string();
    std::string dir;
    const wchar_t* value = _wgetenv(name.c_str());
    if (value && IsAbsolutePath(value)) {
        dir = NativePath(value);
    } else {
        std::string home = HomeFolder();
        if (home.empty())
            return std::string();
        dir = home + homeRelative;
    }
    for (char& c : dir) {
        if (c == '/')
            c = kPathSeparator;
    }
    while (dir.size() > 3 && dir.back() == kPathSeparator)
        dir.pop_back();
    return dir;
}

std::string LocalAppDataFolder(bool create) {
    // The wide form of the call: a user folder whose name lies outside the ANSI
    // code page is still found.
    wchar_t buf[MAX_PATH];
    if (!SHGetSpecialFolderPathW(nullptr, buf, CSIDL_LOCAL_APPDATA, create ? TRUE : FALSE))
        return std::string();
    std::wstring dir = buf;
    while (dir.size() > 3 && IsPathSeparator(dir.back()))
        dir.pop_back();
    return NativePath(dir);
}

}  // namespace platform
