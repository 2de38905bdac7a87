// Start-up of the real updater binary: exit codes, the two named mutexes, and
// the log file with the configuration lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "platform/NamedMutex.h"
#include "platform/RuntimeDir.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

using namespace testing_support;

namespace {

const char kRunLock[] = "TQNF_AutoUpdate";
const char kMarker[] = "{11B0C527-BB62-4BE3-9769-26491D9845B4}";

std::string MutexFile(const Sandbox& s, const std::string& name) {
    return s.Path("run/kvt/mutex/" + platform::EscapeName(name));
}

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
    EXPECT_EQ(child.exitCode(), 255);
    // Each lock file names the process that held it last.
    EXPECT_EQ(ReadFile(MutexFile(s, kRunLock)), pid);
    EXPECT_EQ(ReadFile(MutexFile(s, kMarker)), pid);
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
        EXPECT_FALSE(FileExists(s.Path("data/rwmo"))) << "a log folder was made";
        EXPECT_FALSE(FileExists(s.Path("run/kvt"))) << "a runtime folder was made";
    }
    RunResult help = RunProgram({exe, "--help"}, 20000);
    for (const std::string& key : std::vector<std::string>{
             "-url=", "-md5=", "-pagecallparam=", "-forcedupdate=", "-clientexe=", "-extractpath=",
             "-version_info=", "-ReleaseNotes=", "-prompt_no_update=", "-prompt_before_update=",
             "Exit codes: 0", s.Path("data") + "/rwmo/log/<CacheName>/Updater/", "README"})
        EXPECT_NE(help.output.find(key), std::string::npos) << key << "\n" << help.output;
    EXPECT_EQ(VersionOf(exe).find_first_not_of("0123456789."), std::string::npos);

    RunResult run = RunProgram({exe, "-version_info=1,1", "--version"}, 20000);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(s.LogFiles("shop").size(), 1u);
    EXPECT_NE(ReadFile(s.LogFiles("shop")[0]).find("cmdline: -version_info=1,1 --version\n"),
              std::string::npos);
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
    EXPECT_TRUE(
        std::regex_search(log, std::regex("/data/rwmo/log/shop/Updater/"
                                          "\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log$")))
        << log;
    EXPECT_EQ(Mode(log), 0600u);
    for (const char* dir :
         {"data/rwmo", "data/rwmo/log", "data/rwmo/log/shop", "data/rwmo/log/shop/Updater"})
        EXPECT_EQ(Mode(s.Path(dir)), 0700u) << dir;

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
        "zipPath: " + root + "/P/ver2/Updater/update.zip",
        "zipMd5: ",
        "client UnZip Dic: \"" + root + "/P/\"",
        "clientExe Path: \"" + root + "/P/ver2/launch.exe\"",
        "prompt_before_update: 1",
        "prompt_no_update: 0",
    };
    EXPECT_EQ(messages, expected);
}

TEST(Startup, PathLinesQuoteAndEscape) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    std::string odd = s.Path("a\"b&c");
    MakeFolders(odd);
    RunResult r = RunProgram({exe, "-version_info=1,1", "-extractpath=" + odd}, 20000);
    ASSERT_EQ(r.exitCode, 0);
    std::string log = ReadFile(s.LogFiles("shop").at(0));
    EXPECT_NE(log.find("client UnZip Dic: \"" + s.Root() + "/a&\"b&&c\"\n"), std::string::npos)
        << log;
}

TEST(Startup, ProductNamesOutsideAsciiGiveTheLogFolderAndTheClientPath) {
    Sandbox s;
    std::string exe = s.InstallUpdater(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>client.exe</ProgName>"
        "<CacheName>商店</CacheName><LaunchName>启动.exe</LaunchName></Product>\n");
    RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> logs = s.LogFiles("商店");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = ReadFile(logs[0]);
    EXPECT_NE(log.find("clientExe Path: \"" + s.Root() + "/P/ver2/启动.exe\"\n"), std::string::npos)
        << log;
}

TEST(Startup, SecondUpdaterWaitsForTheFirst) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    auto held = platform::NamedMutex::Create(kRunLock, true);
    ASSERT_TRUE(held && held->Held());
    Child child;
    ASSERT_TRUE(child.Start({exe, "-version_info=1,1"}));
    EXPECT_FALSE(child.Wait(1500)) << "it must wait for the run lock";
    held.reset();  // the holder ends without releasing: the waiter takes it over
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
    EXPECT_EQ(child.exitCode(), 255);
}

TEST(Startup, RunningMarkerExits255WithNothingLogged) {
    Sandbox s;
    std::string exe = s.InstallUpdater();
    auto marker = platform::NamedMutex::Create(kMarker, true);
    ASSERT_TRUE(marker && marker->Held());
    RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 255);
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
