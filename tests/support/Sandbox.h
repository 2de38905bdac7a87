// Test fixtures: a fresh folder per test that the per-user environment points
// into, an updater install tree inside it, and small file helpers.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Creates a temporary folder and points HOME, XDG_RUNTIME_DIR (a 0700 folder
// inside), XDG_CONFIG_HOME and XDG_DATA_HOME there; clears the proxy variables so
// that loopback requests go direct. Removes the folder when it goes away.
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Lays out <root>/P/ver2/Updater/ with the built updater and the libraries it
    // loads (hard links, else copies: the executable's own path drives its
    // paths), writes productConfigXml beside it when not empty, and returns the
    // executable's path.
    std::string InstallUpdater(const std::string& productConfigXml = DefaultProductConfig());
    // Places any built program of build/bin into a folder of the sandbox, under
    // the given file name; returns its path.
    std::string InstallProgram(const std::string& program, const std::string& folder,
                               const std::string& fileName);

    static std::string
    DefaultProductConfig();  // ProgName client.exe, CacheName shop, LaunchName launch.exe
    // The user's application-data folder the updater's log tree is in: the
    // sandbox's own on POSIX, the wine prefix's on Windows.
    std::string DataFolder() const;
    // The log files the updater wrote for a cache name, oldest first.
    std::vector<std::string> LogFiles(const std::string& cacheName = "shop") const;

  private:
    std::string root_;
};

std::string BinDir();     // build/bin
std::string SourceDir();  // the source tree

// Creates an empty file /tmp/<prefix>-XXXXXX of its own; empty text on failure.
std::string MakeTempFile(const std::string& prefix);

// A sandbox path as the product spells one it derived itself (from its own
// location): components joined by the system's separator.
std::string SystemPath(const std::string& path);

bool WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
bool MakeFolders(const std::string& path);
std::vector<std::string> ReadLines(const std::string& path);

// Polls the predicate every 10 ms until it holds or the time is up.
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs);

// A FIFO at path; false where the system has none (Windows).
bool MakeFifo(const std::string& path);
// A symbolic link at path to target; false where the tests cannot make one
// (under wine, whose links are not the system's reparse points).
bool MakeSymlink(const std::string& target, const std::string& path);
// Whether files carry permission bits (POSIX modes); Windows files have none.
bool FilesHaveModes();
// Whether the tests run on Windows (under wine), for the few expectations that
// are the system's own: pipes that are no files, the snapshot's order.
bool OnWindows();
// A program's file name as the system shows it: with ".exe" on Windows.
std::string ProgramFileName(const std::string& name);
// Sets the file-creation mask where the system has one (POSIX).
void SetUmask(unsigned mask);
// Sets or removes a variable of this process's environment.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);
// Whether the tests run as the superuser, who can act as another user; never
// under wine.
bool IsSuperUser();
// Gives path to the user with that id (POSIX); false where there are none.
bool ChangeOwner(const std::string& path, unsigned uid);
// Renames a file over whatever stands at the new name, as one step.
bool RenameFile(const std::string& from, const std::string& to);
// Makes a folder refuse new entries even to its owner, or takes that back
// (immutable for the superuser, read-only modes for anyone else); false where
// it cannot be done (under wine, which checks no access rules).
bool SetFolderWritable(const std::string& path, bool writable);
// Text that the user's code set cannot show as it stands, for names and
// arguments that must still arrive whole: bytes that are not UTF-8 on POSIX,
// where names and arguments are bytes; on Windows, characters outside the
// ANSI code page for a name (file names are wide there), and characters of
// that code page that are not ASCII for an argument (a program started by its
// narrow call gets its arguments in that code page). As UTF-8 on Windows.
std::string OddName();
std::vector<std::string> OddArguments();  // two, each without blanks

}  // namespace testing_support
