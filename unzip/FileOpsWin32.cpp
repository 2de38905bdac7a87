// The extraction's file operations on Windows: wide paths throughout (native
// paths are UTF-8 here), links and junctions never followed, renames written
// through to the disk.
#include <windows.h>

#include <cerrno>
#include <vector>

#include "platform/Text.h"
#include "unzip/FailureNote.h"
#include "unzip/FileOps.h"

namespace unzip {

namespace {

bool Wide(const std::string& path, std::wstring& out) {
    return !path.empty() && platform::ToWide(path, platform::Codeset::Native, out) &&
           out.find(L'\0') == std::wstring::npos;
}

// The C library's number for a system error, which the failure note reads.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        default:
            return EIO;
    }
}

void Note(const std::string& path) {
    const DWORD error = GetLastError();
    // A file that another program holds open is worth saying in its own words.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        NoteFailure(path + " (in use by another program)", EACCES);
        return;
    }
    NoteFailure(path, ErrnoOf(error));
}

DWORD AttributesOf(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Where the components of a path start after its root ("C:\", "\\server\share\").
size_t FirstComponent(const std::string& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t pos = 2;
        for (int part = 0; part < 2 && pos < path.size(); ++part) {
            while (pos < path.size() && !IsSeparator(path[pos]))
                ++pos;
            ++pos;
        }
        return pos;
    }
    if (path.size() >= 2 && path[1] == ':')
        return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
    return path.empty() || !IsSeparator(path[0]) ? 0 : 1;
}

constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

}  // namespace

Kind KindOf(const std::string& path) {
    std::wstring wide;
    if (!Wide(path, wide))
        return Kind::Error;
    DWORD attributes = AttributesOf(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Missing
                                                                              : Kind::Error;
    }
    // A symbolic link or a junction: never followed.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Kind::Other;
    return Kind::File;
}

bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    for (size_t pos = FirstComponent(path); pos <= path.size(); ++pos) {
        if (pos != path.size() && !IsSeparator(path[pos]))
            continue;
        std::string part = path.substr(0, pos);
        if (part.empty() || IsSeparator(part.back()))
            continue;
        std::wstring wide;
        if (!Wide(part, wide))
            return false;
        if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            Note(part);
            return false;
        }
    }
    if (KindOf(path) != Kind::Folder) {
        NoteFailure(path, ENOTDIR);
        return false;
    }
    return true;
}

bool MakeFolder(const std::string& path, bool) {
    // The folder takes the access rules of the one it is made in, which is
    // the install folder's: no wider than what it guards.
    std::wstring wide;
    if (Wide(path, wide) && CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    Note(path);
    return false;
}

void RemoveEmptyFolder(const std::string& path) {
    std::wstring wide;
    if (Wide(path, wide))
        RemoveDirectoryW(wide.c_str());
}

bool RemoveOneFile(const std::string& path) {
    std::wstring wide;
    if (!Wide(path, wide))
        return false;
    if (DeleteFileW(wide.c_str()))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    // A read-only file is one the user may still delete.
    if (error == ERROR_ACCESS_DENIED) {
        DWORD attributes = AttributesOf(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
            return DeleteFileW(wide.c_str()) != 0;
    }
    return false;
}

bool RemoveTree(const std::string& path) {
    std::wstring wide;
    if (!Wide(path, wide))
        return false;
    DWORD attributes = AttributesOf(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return RemoveOneFile(path);
    // A link to a folder (or a junction) goes itself; what it points at stays.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveDirectoryW(wide.c_str()) != 0;
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::string narrow;
            if (platform::FromWide(name, platform::Codeset::Native, narrow))
                names.push_back(narrow);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    bool ok = true;
    for (const std::string& name : names)
        ok = RemoveTree(path + "/" + name) && ok;
    if (!RemoveDirectoryW(wide.c_str())) {
        DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && ok;
    }
    return ok;
}

// Folder entries cannot be flushed on their own here; every rename of the
// extraction is written through instead (MOVEFILE_WRITE_THROUGH).
bool SyncFolder(const std::string&) {
    return true;
}

bool RenamePath(const std::string& from, const std::string& to) {
    std::wstring wideFrom, wideTo;
    if (Wide(from, wideFrom) && Wide(to, wideTo) &&
        MoveFileExW(wideFrom.c_str(), wideTo.c_str(), kMoveFlags))
        return true;
    Note(from);
    return false;
}

bool PathFits(const std::string& path) {
    std::wstring wide;
    return Wide(path, wide) && wide.size() < MAX_PATH;
}

bool SpaceOf(const std::string& path, Space& out) {
    std::wstring wide;
    if (!Wide(path, wide))
        return false;
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/')
        wide += L'\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr))
        return false;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    out.block = 4096;
    wchar_t volume[MAX_PATH];
    if (GetVolumePathNameW(wide.c_str(), volume, MAX_PATH) &&
        GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) &&
        sectorsPerCluster * bytesPerSector > 0)
        out.block = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    out.available = available.QuadPart;
    out.nodes = 0;  // not counted on Windows' file systems
    out.freeNodes = 0;
    return true;
}

NewFile::~NewFile() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool NewFile::Create(const std::string& path, unsigned) {
    std::wstring wide;
    HANDLE h = INVALID_HANDLE_VALUE;
    // CREATE_NEW: never an existing file, nor a link that stands at the name.
    // Not inheritable, and no other program writes it while it is staged.
    if (Wide(path, wide))
        h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Note(path);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool NewFile::Write(const char* data, size_t size) {
    if (handle_ == -1)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD wrote = 0;
        if (!WriteFile(h, data, chunk, &wrote, nullptr) || wrote == 0)
            return false;
        data += wrote;
        size -= wrote;
    }
    return true;
}

// Windows has no execute bits: a program runs by its name.
bool NewFile::KeepReplacedMode(bool, const std::string&) {
    return true;
}

bool NewFile::SyncAndClose() {
    if (handle_ == -1)
        return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && ok;
}

bool WriteFileDurably(const std::string& path, const std::string& content) {
    std::string tmp = path + ".tmp";
    RemoveOneFile(tmp);
    bool ok;
    {
        NewFile file;
        ok = file.Create(tmp, 0600) && file.Write(content.data(), content.size()) &&
             file.SyncAndClose();
    }
    if (ok)
        ok = RenamePath(tmp, path);
    if (!ok)
        RemoveOneFile(tmp);
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    std::wstring wide;
    if (!Wide(path, wide))
        return false;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Only a plain file is read: a link, a device or a pipe is not one.
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    char buf[8192];
    while (ok) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        content.append(buf, n);
    }
    CloseHandle(h);
    return ok;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return path.substr(0, 1);
    return path.substr(0, slash);
}

}  // namespace unzip
