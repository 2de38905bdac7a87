// Files and folders by native path (bytes in the user's code set): the running
// executable's path, existence tests, folder creation and the per-user data folder.
#pragma once
#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be read.
std::string ExecutablePath();

// True when something (file, folder, or anything else) exists at the path.
bool PathExists(const std::string& path);

// Creates one folder with the given mode; true when it was created or a folder
// already stands there.
bool CreateFolder(const std::string& path, unsigned mode = 0700);

// Creates the file if missing, with the given mode, without emptying it.
bool CreateFileIfMissing(const std::string& path, unsigned mode = 0600);

bool RemoveFile(const std::string& path);

// The user's local application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// without a trailing separator; created (with its parents) when create is set.
// Empty when neither the variable nor a home folder is known.
std::string LocalAppDataFolder(bool create);

}  // namespace platform
