/*
 * Gives a test on Windows a private folder tree plus helpers for files, environment variables and
 * waiting. Building a Sandbox makes a randomly named root folder, drops proxy settings and wipes
 * the product's per-user data; destroying it removes the root. Programs are copied from the
 * build's output into that root before a test runs them, while their logs are looked up in the
 * per-user data folder. Paths travel as UTF-8, mostly with forward slashes, and are widened on
 * their way into system calls. Operations that this side does not provide do nothing and answer
 * false.
 */
#include "tests/support/Sandbox.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Files.h"
#include "tools/common/TextFiles.h"

// Under wine a sandbox is a folder of the Linux side's temporary folder, seen
// through drive Z:, so that the servers the broker runs there read what the
// test wrote. The user's registry, application-data folder and named objects
// belong to the wine prefix the test runs in: the build gives each running
// test a prefix of its own instead, and each sandbox clears the product's
// folder there.

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::string TempBase() {
    const char* tmp = getenv("UPDATER_TEST_TMPDIR");
    // An empty variable counts as unset; otherwise the base would be the root of drive Z:.
    return std::string("Z:") + ((tmp && *tmp) ? tmp : "/tmp");
}

std::string RandomSuffix() {
    // Seeded once per process. The process id fills the upper 32 bits and the tick count varies
    // the lower ones, so processes started together still draw different names if random_device
    // repeats itself.
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^
                                  static_cast<uint64_t>(GetTickCount64()));
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += digits[random() % 36];
    return out;
}

}  // namespace

std::string BinDir() {
    return std::string("Z:") + UPDATER_BIN_DIR;
}
std::string SourceDir() {
    return std::string("Z:") + UPDATER_SOURCE_DIR;
}

Sandbox::Sandbox() {
    // Creating the folder is itself the test for a free name, so two processes cannot both take
    // one. A name already in use leads to another draw; an error such as a missing base folder
    // would repeat for ever, hence the abort.
    for (;;) {
        root_ = TempBase() + "/updater-test-" + RandomSuffix();
        if (CreateDirectoryW(fs::u8path(root_).wstring().c_str(), nullptr))
            break;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            abort();
    }
    for (const char* v :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        _putenv((std::string(v) + "=").c_str());
    // Programs that honour no_proxy then reach the test's local servers directly.
    _putenv("no_proxy=*");
    // What earlier tests left in the user's application-data folder (the
    // product's logs, its runtime folder) would count as this test's own.
    const std::string data = platform::LocalAppDataFolder(false);
    std::error_code ec;
    // With an empty answer the paths below would become /rwmo and /kvt at the root of the current
    // drive. The wipe also hits what programs of an earlier, still living Sandbox wrote, so build
    // the Sandbox before running anything whose logs matter.
    if (!data.empty()) {
        fs::remove_all(fs::u8path(data + "/rwmo"), ec);
        fs::remove_all(fs::u8path(data + "/kvt"), ec);
    }
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // Setting KEEP_SANDBOX leaves the tree for inspection. Removal errors are dropped, since a
    // destructor has no way to report them and must not throw.
    if (!getenv("KEEP_SANDBOX"))
        fs::remove_all(fs::u8path(root_), ec);
}

// Copies in every case here. The outcome of the removal is overwritten by that of the copy, so a
// target that did not exist before is no failure.
static bool LinkOrCopy(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::remove(fs::u8path(to), ec);
    fs::copy_file(fs::u8path(from), fs::u8path(to), fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Windows finds a program by its full name.
static std::string ExeName(const std::string& name) {
    // Any dot counts as an extension: "updater" becomes "updater.exe" and "client.exe" stays, but
    // "app-2" and "app-2.0" differ, as the second gets no ".exe".
    return name.find('.') == std::string::npos ? name + ".exe" : name;
}

std::string Sandbox::InstallProgram(const std::string& program, const std::string& folder,
                                    const std::string& fileName) {
    std::string dir = Path(folder);
    MakeFolders(dir);
    // Windows looks for a program's DLLs in the program's own folder, so they go beside it. One
    // that the build did not produce is skipped.
    for (const char* lib : {"dui.dll", "unzip.dll"}) {
        if (FileExists(BinDir() + "/" + lib))
            LinkOrCopy(BinDir() + "/" + lib, dir + "/" + lib);
    }
    std::string target = dir + "/" + ExeName(fileName);
    LinkOrCopy(BinDir() + "/" + ExeName(program), target);
    // The path comes back whether or not the copy worked; a failed copy shows when the test tries
    // to run it.
    return target;
}

std::string Sandbox::InstallUpdater(const std::string& productConfigXml) {
    std::string exe = InstallProgram("updater", "P/ver2/Updater", "updater");
    // An empty text means no configuration file at all, not an empty one.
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
    return platform::LocalAppDataFolder(false);
}

std::vector<std::string> Sandbox::LogFiles(const std::string& cacheName) const {
    std::vector<std::string> files;
    std::string dir = DataFolder() + "/rwmo/log/" + cacheName + "/Updater";
    std::error_code ec;
    // A folder that does not exist sets ec and yields an empty range, so a program that has not
    // logged yet gives an empty list instead of an exception.
    for (auto& e : fs::directory_iterator(fs::u8path(dir), ec))
        files.push_back(e.path().u8string());
    // Directory order is unspecified; sorting lets tests rely on positions.
    std::sort(files.begin(), files.end());
    return files;
}

std::string MakeTempFile(const std::string& prefix) {
    // Every failure counts as an attempt, so an unusable folder ends in an empty string after 100
    // rounds. The file lies beside the sandboxes, not inside one, so the caller has to delete it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TempBase() + "/" + prefix + "-" + RandomSuffix();
        // CREATE_NEW fails when the name exists, which makes the check and the creation one step.
        HANDLE h = CreateFileW(fs::u8path(path).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return path;
        }
    }
    return std::string();
}

std::string SystemPath(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool WriteFile(const std::string& path, const std::string& content, unsigned) {
    MakeFolders(fs::u8path(path).parent_path().u8string());
    // Binary mode keeps LF from turning into CR LF, so the bytes on disk equal content.
    std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings a late write error into the result. A failed open also ends as false,
    // because the stream stays in its failed state.
    return static_cast<bool>(out.flush());
}

// A missing file and an empty one both give an empty string; use FileExists to tell them apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) {
    // True for folders as well as files.
    return GetFileAttributesW(fs::u8path(path).wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::u8path(path), ec);
    // A folder that is already there is no error, so callers need not check first.
    return !ec;
}

// Lines that Windows programs write (the log among them) end in CR LF.
std::vector<std::string> ReadLines(const std::string& path) {
    // The qualifier is needed: the plain name would call this function again.
    std::vector<std::string> lines = toolcommon::ReadLines(path);
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    return lines;
}

// The predicate runs at least once even with a timeout of 0, and may run many times, so it must
// bear repetition. The timeout does not interrupt a predicate that blocks.
bool WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (predicate())
            return true;
        // Asks once more after the deadline, in case the condition came true while this thread was
        // not running.
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool MakeFifo(const std::string&) {
    return false;
}

bool MakeSymlink(const std::string&, const std::string&) {
    return false;
}

bool OnWindows() {
    return true;
}

std::string ProgramFileName(const std::string& name) {
    return ExeName(name);
}

bool FilesHaveModes() {
    return false;
}

void SetUmask(unsigned) {}

void SetEnv(const std::string& name, const std::string& value) {
    // The process has two environments: the system's, and the C runtime's copy that getenv reads.
    // Both are set so that either way of reading sees the change.
    SetEnvironmentVariableW(fs::u8path(name).wstring().c_str(),
                            fs::u8path(value).wstring().c_str());
    // With an empty value this text is "NAME=", which the C runtime takes as a removal, so an
    // empty value ends up like UnsetEnv.
    _putenv((name + "=" + value).c_str());
}

bool IsSuperUser() {
    return false;
}

bool ChangeOwner(const std::string&, unsigned) {
    return false;
}

void UnsetEnv(const std::string& name) {
    SetEnvironmentVariableW(fs::u8path(name).wstring().c_str(), nullptr);
    _putenv((name + "=").c_str());
}

bool RenameFile(const std::string& from, const std::string& to) {
    // Without the flag the move would fail on an existing target file. Moving to another volume
    // fails, as copying is not allowed for.
    return MoveFileExW(fs::u8path(from).wstring().c_str(), fs::u8path(to).wstring().c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool SetFolderWritable(const std::string&, bool) {
    return false;
}

std::string OddName() {
    return "\xd0\xb6\xe4\xb8\xad";  // Cyrillic zhe, a CJK character
}

std::vector<std::string> OddArguments() {
    // In the first text the hex escape ends at t, which is no hex digit: five bytes for three
    // characters.
    return {"\xc3\xa9t\xc3\xa9", "\xc3\xbc\xc3\x9f"};  // in Latin-1 and its Windows code pages
}

}  // namespace testing_support
