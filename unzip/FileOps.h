// Small file operations the extraction is built from: folders with their
// parents, whole-tree removal that never follows links, durable writes and
// syncs, renames, free space, and the staged files. One implementation per
// system (FileOps.cpp for POSIX, FileOpsWin32.cpp for Windows), on native paths
// (bytes on POSIX, UTF-8 on Windows, where the wide calls take them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace unzip {

enum class Kind { Missing, File, Folder, Link, Other, Error };

// What stands at the path, without following a final symbolic link.
Kind KindOf(const std::string& path);

// Creates the folder and any missing parents (mode 0777 less the umask); true
// when a real folder stands there afterwards.
bool MakeFolders(const std::string& path);

// Removes a file, a link or a whole folder tree; links are removed, never
// followed. True when nothing is left at the path.
bool RemoveTree(const std::string& path);

// Flushes a folder's entries (renames, creations) to the disk.
bool SyncFolder(const std::string& path);

// Creates one folder: private (only the user may enter it) for the staging,
// else as any folder the user makes. False when it exists or cannot be made.
bool MakeFolder(const std::string& path, bool isPrivate);

// Removes a folder only when it is empty.
void RemoveEmptyFolder(const std::string& path);

// Renames a file or folder; a file at the destination is replaced. False, with
// the failure noted, when the system refuses (on Windows also while another
// program holds the file open without letting it be renamed).
bool RenamePath(const std::string& from, const std::string& to);

// Whether a full path is short enough for every program to open it (260
// units with the terminator on Windows; PATH_MAX on POSIX).
bool PathFits(const std::string& path);

struct Space {
    uint64_t block = 4096;   // allocation unit
    uint64_t available = 0;  // bytes the user may still write
    uint64_t nodes = 0;      // file nodes in all, 0 where the system does not count them
    uint64_t freeNodes = 0;  // of those, free for the user
};

// The free space of the file system that holds the path; false when unknown.
bool SpaceOf(const std::string& path, Space& out);

// A file of the staging, new and written by this extraction alone.
class NewFile {
  public:
    NewFile() = default;
    ~NewFile();  // closes without the checks of Close
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file, which must not exist (no link is followed). mode: the
    // POSIX permission bits it is made with, less the umask (not used on Windows).
    bool Create(const std::string& path, unsigned mode);
    bool Write(const char* data, size_t size);
    // Gives the file the execute bits of the file it replaces (POSIX; nothing
    // to do on Windows). unixMode: the package gave the entry a mode of its own.
    bool KeepReplacedMode(bool unixMode, const std::string& replaced);
    // Flushes the bytes to the disk and closes; false when either failed.
    bool SyncAndClose();

  private:
    intptr_t handle_ = -1;
};

// Writes a small file durably: a temporary beside it, synced, renamed over it,
// and the folder synced, so a reader sees the old content or the whole new one.
bool WriteFileDurably(const std::string& path, const std::string& content);

// Removes one file (not a folder); true when nothing is left at the path.
bool RemoveOneFile(const std::string& path);

// Reads a whole small file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// The folder part of a relative or absolute path ("" for a bare name).
std::string ParentOf(const std::string& path);

}  // namespace unzip
