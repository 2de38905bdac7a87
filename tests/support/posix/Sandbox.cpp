/*
 * Gives a test a temporary home folder with installed programs in it, along with helpers for
 * files, environment and waiting. The Sandbox constructor creates the folder and points the
 * process environment at it, so programs started afterwards inherit these locations. The install
 * methods then fill it from the build folder, and the destructor removes it. Most helpers report
 * failure through their return value instead of throwing.
 */
#include "tests/support/Sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Process.h"
#include "tools/common/TextFiles.h"

namespace fs = std::filesystem;

namespace testing_support {

std::string BinDir() {
    return UPDATER_BIN_DIR;
}
std::string SourceDir() {
    return UPDATER_SOURCE_DIR;
}

Sandbox::Sandbox() {
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string pattern = base + "/updater-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer that ends in a zero
    // byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // Going on without a folder would let the tests work in the user's real home.
    if (!mkdtemp(buf.data()))
        abort();
    root_ = buf.data();
    std::string run = root_ + "/run";
    mkdir(run.c_str(), 0700);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    // With these gone and no_proxy set to "*", requests to local test servers are not sent through
    // a proxy of the machine.
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(v);
    setenv("no_proxy", "*", 1);
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Setting the variable to any value, even an empty one, keeps the folder for inspection.
    if (!getenv("KEEP_SANDBOX"))
        fs::remove_all(root_, ec);
}

// A hard link is quick and needs no space; the copy covers cases where linking fails, such as
// another file system. A linked program is the same file as the one in the build folder, so a test
// that alters it must replace it, not write into it.
static bool LinkOrCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    // link() fails on an existing name, so the old file goes first. A missing one is no error
    // here.
    fs::remove(to, ec);
    if (link(from.c_str(), to.c_str()) == 0)
        return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Places the program in a folder below the root, with the shared libraries beside it. A library
// that the build folder lacks is skipped. Returns the target path whether or not the link or copy
// worked.
std::string Sandbox::InstallProgram(const std::string& program, const std::string& folder,
                                    const std::string& fileName) {
    std::string dir = Path(folder);
    MakeFolders(dir);
    for (const char* lib : {"libdui.so", "libunzip.so"}) {
        if (FileExists(BinDir() + "/" + lib))
            LinkOrCopy(BinDir() + "/" + lib, dir + "/" + lib);
    }
    std::string target = dir + "/" + fileName;
    LinkOrCopy(BinDir() + "/" + program, target);
    return target;
}

std::string Sandbox::InstallUpdater(const std::string& productConfigXml) {
    std::string exe = InstallProgram("updater", "P/ver2/Updater", "updater");
    // An empty text writes no configuration, which leaves the updater without that file.
    if (!productConfigXml.empty())
        WriteFile(Path("P/ver2/Updater/ProductConfig.xml"), productConfigXml);
    return exe;
}

std::string Sandbox::DefaultProductConfig() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product>\n  "
           "<ProgName>client.exe</ProgName>\n"
           "  <CacheName>shop</CacheName>\n  <LaunchName>launch.exe</LaunchName>\n</Product>\n";
}

std::string Sandbox::DataFolder() const {
    return Path("data");
}

std::vector<std::string> Sandbox::LogFiles(const std::string& cacheName) const {
    std::vector<std::string> files;
    std::string dir = DataFolder() + "/rwmo/log/" + cacheName + "/Updater";
    std::error_code ec;
    // With the error code passed, a folder that does not exist gives an empty list instead of an
    // exception.
    for (auto& e : fs::directory_iterator(dir, ec))
        files.push_back(e.path().string());
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Creates the file, so the name is taken, and leaves its deletion to the caller. Returns an empty
// string on failure.
std::string MakeTempFile(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return buf.data();
}

std::string SystemPath(const std::string& path) {
    return path;
}

// Creates the parent folders as needed and replaces earlier content. The mode counts only for a
// new file and is reduced by the umask.
bool WriteFile(const std::string& path, const std::string& content, unsigned mode) {
    MakeFolders(fs::path(path).parent_path().string());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    return ok;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// lstat does not follow links, so a symlink whose target is gone still counts as existing.
bool FileExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // the error code instead.
    return !ec;
}

std::vector<std::string> ReadLines(const std::string& path) {
    return toolcommon::ReadLines(path);
}

bool WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate())
            return true;
        // One last check after the deadline catches a condition that became true during the final
        // sleep. With a timeout of 0 the predicate can therefore run twice.
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

bool MakeSymlink(const std::string& target, const std::string& path) {
    return symlink(target.c_str(), path.c_str()) == 0;
}

bool OnWindows() {
    return false;
}

std::string ProgramFileName(const std::string& name) {
    return name;
}

bool FilesHaveModes() {
    return true;
}

void SetUmask(unsigned mask) {
    umask(static_cast<mode_t>(mask));
}

void SetEnv(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnv(const std::string& name) {
    unsetenv(name.c_str());
}

bool IsSuperUser() {
    return geteuid() == 0;
}

// Also sets the group to 0, and follows a symlink to its target.
bool ChangeOwner(const std::string& path, unsigned uid) {
    return chown(path.c_str(), static_cast<uid_t>(uid), 0) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool SetFolderWritable(const std::string& path, bool writable) {
    // Root writes anywhere a mode allows nothing: the folder is made immutable.
    if (IsSuperUser()) {
        // An immutable folder cannot lose its entries either, so it must be made writable again
        // before the sandbox can be removed.
        RunResult r = RunProgram({"/usr/bin/chattr", writable ? "-i" : "+i", path}, 10000);
        return r.finished && r.exitCode == 0;
    }
    return chmod(path.c_str(), writable ? 0755 : 0555) == 0;
}

// These bytes can never form valid UTF-8, yet a POSIX file name may hold them.
std::string OddName() {
    return "\xff\xfe\x80";
}

// Neither argument is valid UTF-8: in the first, the byte 0xE9 would need continuation bytes after
// it.
std::vector<std::string> OddArguments() {
    return {"\xe9t\xe9", "\xff\xfe"};
}

}  // namespace testing_support
