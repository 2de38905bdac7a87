// Small POSIX file operations the extraction is built from: folders with their
// parents, whole-tree removal that never follows links, durable writes and syncs.
#pragma once
#include <cstddef>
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

// Writes all bytes to the descriptor, retrying short writes.
bool WriteAll(int fd, const char* data, size_t size);

// Writes a small file durably: a temporary beside it, synced, renamed over it,
// and the folder synced, so a reader sees the old content or the whole new one.
bool WriteFileDurably(const std::string& path, const std::string& content);

// Reads a whole small file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);

// The folder part of a relative or absolute path ("" for a bare name).
std::string ParentOf(const std::string& path);

}  // namespace unzip
