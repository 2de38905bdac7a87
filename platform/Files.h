// Files and folders by native path (bytes in the user's code set): the running
// executable's path, existence tests, folder creation, reading a file that
// someone else may have placed, and the per-user folders.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The separator this system writes paths with. On Windows both '\' and '/'
// separate components; on POSIX only '/' does.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

[[nodiscard]] inline bool IsPathSeparator(wchar_t c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == L'/';
#endif
}

// The position of the last separator in a path, or npos.
template <typename Text>
[[nodiscard]] size_t LastPathSeparator(const Text& path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(static_cast<wchar_t>(path[i - 1])))
            return i - 1;
    }
    return Text::npos;
}

// Whether a path names its file from a root ("/x"; "C:\x" or "\\server\x" on
// Windows) rather than from the current folder.
[[nodiscard]] bool IsAbsolutePath(const std::wstring& path);

// Full path of the running executable; empty when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

// True when something (file, folder, or anything else) exists at the path.
[[nodiscard]] bool PathExists(const std::string& path);

// Creates one folder with the given mode; true when it was created or a folder
// already stands there.
[[nodiscard]] bool CreateFolder(const std::string& path, unsigned mode = 0700);

// Creates the folder and its missing parents, each with the given mode; true
// when a folder stands at the path afterwards.
[[nodiscard]] bool CreateFolderChain(const std::string& path, unsigned mode = 0700);

enum class ReadResult {
    Ok,
    Missing,     // nothing at the name
    OpenFailed,  // there, but it cannot be opened (no access, ...)
    NotRegular,  // a folder, FIFO, device, socket (or a link, where refused)
    Failed,      // a read failed, or the file is larger than allowed
};

// Reads a whole file that must be a plain one. It is opened without waiting (a
// FIFO or a device at the name is never read from), and anything but a regular
// file, or one larger than maxBytes, is refused with nothing read. Without
// followLinks a symbolic link at the name is refused too.
[[nodiscard]] ReadResult ReadRegularFile(const std::string& path, std::string& out, size_t maxBytes,
                                         bool followLinks = true);

// Most removals clear away leftovers and go on whatever happens, so the
// result may be dropped.
bool RemoveFile(const std::string& path);

// Bytes that the user may still write on the file system that holds the path;
// false when that cannot be learnt.
[[nodiscard]] bool FreeDiskSpace(const std::string& path, uint64_t& bytes);

// The user's home folder: $HOME, else the user's account entry; only an
// absolute path counts. Empty when neither gives one.
[[nodiscard]] std::string HomeFolder();

// A per-user base folder: the variable's value when it is an absolute path,
// else the home folder followed by homeRelative ("/.config", ...); without a
// trailing separator. Empty when neither is known, never a relative path.
[[nodiscard]] std::string UserBaseFolder(const char* variable, const char* homeRelative);

// The user's local application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// created (with its parents) when create is set. Empty when unknown.
[[nodiscard]] std::string LocalAppDataFolder(bool create);

}  // namespace platform
