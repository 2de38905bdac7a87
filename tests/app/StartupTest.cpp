// Start-up of the real updater binary: exit codes, the two named mutexes, and
// the log file with the configuration lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/NamedMutex.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

using namespace testing_support;

namespace {

const char kRunLock[] = "TQNF_AutoUpdate";
const char kMarker[] = "{11B0C527-BB62-4BE3-9769-26491D9845B4}";

// The lock file of a named mutex, where mutexes are files (POSIX).
std::string MutexFile(const Sandbox& s, const std::string& name) {
    return s.Path("run/kvt/mutex/" + platform::EscapeName(name));
}

// The product's private runtime folder for the sandbox's user.
std::string RuntimeFolderOf(const Sandbox& s) {
    return OnWindows() ? s.DataFolder() + "/kvt" : s.Path("run/kvt");
}

bool HasLine(const std::string& logFile, const std::string& line) {
    const std::vector<std::string> lines = ReadLines(logFile);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
    });
}

// The run lock held by a thread of this process until Let() is called; then
// the thread ends without releasing it. The mutex is abandoned either way a
// system marks that: its holder closed it (POSIX) or its owning thread ended
// (Windows, where a closed handle keeps the thread's hold).
class AbandoningHolder {
  public:
    explicit AbandoningHolder(const char* name)
        : thread_([this, name] {
              auto held = platform::NamedMutex::Create(name, true);
              std::unique_lock<std::mutex> lock(mutex_);
              held_ = held && held->Held();
              taken_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return let_; });
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return taken_; });
    }
    ~AbandoningHolder() { Let(); }
    AbandoningHolder(const AbandoningHolder&) = delete;
    AbandoningHolder& operator=(const AbandoningHolder&) = delete;

    bool Held() const { return held_; }
    void Let() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            let_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool held_ = false;
    bool let_ = false;
    std::thread thread_;
};

unsigned Mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(Startup, NoArgumentExits255AfterTakingBothMutexes) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    Child child;
    ASSERT_TRUE(child.Start({exe}));
    std::string pid = std::to_string(child.pid());
    ASSERT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.exitCode(), MinusOneExitCode());
    // Each lock file names the process that held it last. (Windows' mutexes
    // leave no trace once their last handle is closed.)
    if (!OnWindows()) {
        EXPECT_EQ(ReadFile(MutexFile(s, kRunLock)), pid);
        EXPECT_EQ(ReadFile(MutexFile(s, kMarker)), pid);
    }
    // Both are free again once the process has gone.
    EXPECT_EQ(platform::NamedMutex::Open(kMarker), nullptr);
    EXPECT_EQ(platform::NamedMutex::Open(kRunLock), nullptr);
}

// The version the updater reports of itself.
std::string VersionOf(const std::string& exe) {
    RunResult r = RunProgram({exe, "--version"}, 20000);
    std::smatch m;
    const std::regex line("^updater (\\d+\\.\\d+\\.\\d+)\n$");
    return std::regex_match(r.output, m, line) ? m[1].str() : "no version in: " + r.output;
}

// --help, -h and --version alone print their text and exit 0 with nothing
// made: no log, no runtime folder (mutexes, pipes). With anything beside them
// the command line is an update's, as any other.
TEST(Startup, HelpAndVersionPrintAndTouchNothing) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    const std::pair<const char*, const char*> cases[] = {
        {"--help", "Usage: updater -url=URL -md5=DIGEST"},
        {"-h", "Usage: updater -url=URL -md5=DIGEST"},
        {"--version", "updater "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RunResult r = RunProgram({exe, c.first}, 20000);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output.rfind(c.second, 0), 0u) << r.output;
        EXPECT_FALSE(FileExists(s.DataFolder() + "/rwmo")) << "a log folder was made";
        EXPECT_FALSE(FileExists(RuntimeFolderOf(s))) << "a runtime folder was made";
    }
    RunResult help = RunProgram({exe, "--help"}, 20000);
    for (const std::string& key : std::vector<std::string>{
             "-url=", "-md5=", "-pagecallparam=", "-forcedupdate=", "-clientexe=", "-extractpath=",
             "-version_info=", "-ReleaseNotes=", "-prompt_no_update=", "-prompt_before_update=",
             "Exit codes: 0", SystemPath(s.DataFolder() + "/rwmo/log/<CacheName>/Updater/"),
             "README"})
        EXPECT_NE(help.output.find(key), std::string::npos) << key << "\n" << help.output;
    EXPECT_EQ(VersionOf(exe).find_first_not_of("0123456789."), std::string::npos);

    RunResult run = RunProgram({exe, "-version_info=1,1", "--version"}, 20000);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(s.LogFiles("shop").size(), 1u);
    EXPECT_TRUE(HasLine(s.LogFiles("shop")[0], "cmdline: -version_info=1,1 --version"))
        << ReadFile(s.LogFiles("shop")[0]);
}

// No display to show the window on: the cause is logged, nothing is started
// and the client hears nothing; the run still counts as one that ran.
TEST(Startup, NoDisplayLogsItsCauseAndStartsNothing) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    RunResult r = RunProgram(
        {exe, "-version_info=1,2", "-url=http://127.0.0.1:9/p.zip"}, 20000, std::string(),
        {"DISPLAY=:32767", "GDK_BACKEND=x11",
         // Under the sanitizers the font stack's own cached patterns
         // are not the updater's leaks.
         "LSAN_OPTIONS=suppressions=" UPDATER_SOURCE_DIR "/tests/support/gui/lsan.supp"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(s.LogFiles("shop").size(), 1u);
    const std::string log = ReadFile(s.LogFiles("shop")[0]);
    EXPECT_NE(log.find("|WindowRunner.cpp|"), std::string::npos) << log;
    EXPECT_NE(log.find("|ERROR : updater window not created: no display to show it on\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("download thread start"), std::string::npos) << log;
    EXPECT_EQ(log.find("pass message to the pipe"), std::string::npos) << log;
}

TEST(Startup, EqualVersionsExitZeroWithTheConfigurationLogged) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    const std::string version = VersionOf(exe);
    RunResult r = RunProgram({exe, "-version_info=3.1.0,3.1.0", "-ReleaseNotes=a b"}, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output;

    std::vector<std::string> logs = s.LogFiles("shop");
    ASSERT_EQ(logs.size(), 1u);
    const std::string& log = logs[0];
    EXPECT_TRUE(std::regex_search(
        log, std::regex("[/\\\\]\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log$")))
        << log;
    if (FilesHaveModes()) {
        EXPECT_EQ(Mode(log), 0600u);
        for (const char* dir : {"rwmo", "rwmo/log", "rwmo/log/shop", "rwmo/log/shop/Updater"})
            EXPECT_EQ(Mode(s.DataFolder() + "/" + dir), 0700u) << dir;
    }

    std::vector<std::string> lines = ReadLines(log);
    std::vector<std::string> messages;
    std::regex layout(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|(Entry|UpdaterApp)\.cpp\|\d+\|INFO : (.*)$)");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, layout)) << line;
        messages.push_back(m[2]);
    }
    const std::string root = s.Root();
    std::vector<std::string> expected = {
        "updater version " + version,
        "cmdline: -version_info=3.1.0,3.1.0 -ReleaseNotes=\"a b\"",
        "zipPath: " + SystemPath(root + "/P/ver2/Updater/update.zip"),
        "zipMd5: ",
        "client UnZip Dic: \"" + SystemPath(root + "/P/") + "\"",
        "clientExe Path: \"" + SystemPath(root + "/P/ver2/launch.exe") + "\"",
        "prompt_before_update: 1",
        "prompt_no_update: 0",
    };
    EXPECT_EQ(messages, expected);
}

TEST(Startup, PathLinesQuoteAndEscape) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    // Windows names hold no quote.
    const std::string name = OnWindows() ? "a&b" : "a\"b&c";
    const std::string escaped = OnWindows() ? "a&&b" : "a&\"b&&c";
    std::string odd = s.Path(name);
    MakeFolders(odd);
    RunResult r = RunProgram({exe, "-version_info=1,1", "-extractpath=" + odd}, 20000);
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(s.LogFiles("shop").size(), 1u);
    EXPECT_TRUE(
        HasLine(s.LogFiles("shop")[0], "client UnZip Dic: \"" + s.Root() + "/" + escaped + "\""))
        << ReadFile(s.LogFiles("shop")[0]);
}

// Names outside ASCII that the user's code set can spell, as the product
// reads its configuration in that code set: Chinese, or where the code page
// has none (1252 under wine), Latin letters with accents.
std::pair<std::string, std::string> CacheAndLaunchNamesOutsideAscii() {
    for (const auto& names :
         {std::make_pair("商店", "启动"), std::make_pair("caf\xc3\xa9", "d\xc3\xa9marrer")}) {
        std::wstring wide;
        std::string spelled;
        if (platform::ToWide(std::string(names.first) + names.second, platform::Codeset::Utf8,
                             wide) &&
            platform::FromWide(wide, platform::Codeset::Ansi, spelled))
            return names;
    }
    return {};
}

TEST(Startup, ProductNamesOutsideAsciiGiveTheLogFolderAndTheClientPath) {
    const auto names = CacheAndLaunchNamesOutsideAscii();
    ASSERT_FALSE(names.first.empty());
    Sandbox s;
    std::string exe = s.InstallUpdater(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>client.exe</ProgName>"
        "<CacheName>" +
        names.first + "</CacheName><LaunchName>" + names.second + ".exe</LaunchName></Product>\n");
    RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> logs = s.LogFiles(names.first);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(HasLine(
        logs[0],
        "clientExe Path: \"" + SystemPath(s.Root() + "/P/ver2/" + names.second + ".exe") + "\""))
        << ReadFile(logs[0]);
}

TEST(Startup, SecondUpdaterWaitsForTheFirst) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    AbandoningHolder held(kRunLock);
    ASSERT_TRUE(held.Held());
    Child child;
    ASSERT_TRUE(child.Start({exe, "-version_info=1,1"}));
    EXPECT_FALSE(child.Wait(1500)) << "it must wait for the run lock";
    held.Let();  // the holder ends without releasing: the waiter takes it over
    ASSERT_TRUE(child.Wait(10000));
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(Startup, RunLockHeldLongerThanTenSecondsExits255) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    auto held = platform::NamedMutex::Create(kRunLock, true);
    ASSERT_TRUE(held && held->Held());
    Child child;
    ASSERT_TRUE(child.Start({exe, "-version_info=1,1"}));
    EXPECT_FALSE(child.Wait(9000));
    ASSERT_TRUE(child.Wait(8000));
    EXPECT_EQ(child.exitCode(), MinusOneExitCode());
}

TEST(Startup, RunningMarkerExits255WithNothingLogged) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    auto marker = platform::NamedMutex::Create(kMarker, true);
    ASSERT_TRUE(marker && marker->Held());
    RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, MinusOneExitCode());
    for (const std::string& log : s.LogFiles("shop"))
        EXPECT_EQ(ReadFile(log), "");
}

TEST(Startup, NamedMutexWaitResults) {
    Sandbox s;
    auto first = platform::NamedMutex::Create("m", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Wait(0), platform::WaitResult::Acquired);
    auto other = platform::NamedMutex::Create("m", false);
    EXPECT_EQ(other->Wait(50), platform::WaitResult::TimedOut);
    first->Release();
    EXPECT_EQ(other->Wait(50), platform::WaitResult::Acquired);
    other.reset();  // closed while held: abandoned
    EXPECT_EQ(first->Wait(50), platform::WaitResult::Abandoned);
}

}  // namespace
