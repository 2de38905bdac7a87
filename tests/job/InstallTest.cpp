// Whole updates through the real start-up, with nginx serving the package, a
// stand-in client to stop, a stand-in pipe host, and a stand-in relaunch target.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "download/MD5.h"
#include "tests/support/JobFixture.h"
#include "tests/support/Nginx.h"
#include "tests/support/zip/ZipMaker.h"

using namespace testing_support;

namespace {

class Install : public ::testing::Test {
  protected:
    Install() = default;
    // The install tree in the sandbox's folder tree ("" or ending in '/').
    explicit Install(const std::string& tree) : f(tree, "shop"), treeFolder(tree) {}

    void SetUp() override {
        MakeFolders(f.box.Path("www"));
        nginx = std::make_unique<Nginx>(f.box.Path("www"), f.box.Path("nginx"));
        ASSERT_TRUE(nginx->Start());
        // The version in place: a data file of the old version and the client.
        WriteFile(f.Tree("P/data/file.txt"), "v1");
        WriteFile(f.Tree("P/data/keep.txt"), "untouched");
        client = InstallStandin(f.box, treeFolder + "P/ver2", f.clientName, {});
        launchStarted = f.box.Path("launch-started");
        InstallStandin(f.box, treeFolder + "P/ver2", "launch.exe",
                       {{"started", launchStarted}, {"exit_after_ms", "100"}});
        f.StartPipeHost();
        ASSERT_TRUE(StartClient());
    }

    virtual bool StartClient() { return clientProcess.Start({client}); }

    // Publishes a package and returns its digest in upper case.
    std::string Publish(const std::vector<ZipEntry>& entries,
                        const std::string& name = "package.zip") {
        std::string path = f.box.Path("www/" + name);
        EXPECT_TRUE(MakeZip(path, entries));
        MD5_CTX md5;
        std::string digest;
        EXPECT_TRUE(md5.GetFileMD5(digest, path));
        for (char& c : digest)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return digest;
    }

    std::vector<std::string> Args(const std::string& md5, const std::string& forced) {
        return {"-url=" + nginx->HttpUrl("package.zip"), "-md5=" + md5, "-forcedupdate=" + forced,
                "-version_info=1.0,2.0", "-pagecallparam=-a=1 -b=2 $(touch pwned);`id`|cat"};
    }

    bool Relaunched() { return ReadStandinStart(launchStarted).recorded; }

    JobFixture f;
    std::string treeFolder;
    std::unique_ptr<Nginx> nginx;
    std::string client;
    std::string launchStarted;
    Child clientProcess;
};

const std::vector<ZipEntry> kGoodPackage = {ZipEntry::Folder("data/"),
                                            ZipEntry::File("data/file.txt", "v2"),
                                            ZipEntry::File("data/new.bin", "new", 0100755)};

TEST_F(Install, ForcedUpdateInstallsTellsTheClientAndRelaunchesWithTheLastControlText) {
    std::string md5 = Publish(kGoodPackage);
    ASSERT_TRUE(f.StartUpdater(Args(md5, "1")));
    ASSERT_TRUE(WaitFor([&] { return !f.Events().empty() && f.Events().back() == "ok"; }, 30000))
        << f.Output();
    // The forced update stopped the client before the download; it runs again
    // by the time the user presses restart.
    EXPECT_FALSE(clientProcess.Running());
    Child again;
    ASSERT_TRUE(again.Start({client}));
    // The client hands over a new relaunch text before the user presses restart.
    EXPECT_EQ(f.SendControl("page=home"), 0);
    EXPECT_EQ(f.SendControl("-page=last \"two words\""), 0);
    ASSERT_TRUE(WaitFor(
        [&] { return f.Log().find("read pipe buffer: -page=last") != std::string::npos; }, 5000));
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();

    EXPECT_EQ(f.Events(), (std::vector<std::string>{"started 0", "downloaded", "ok", "installed"}));
    EXPECT_FALSE(again.Running()) << "the client must have been stopped";
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v2");
    EXPECT_EQ(ReadFile(f.box.Path("P/data/new.bin")), "new");
    EXPECT_EQ(ReadFile(f.box.Path("P/data/keep.txt")), "untouched");
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:1"});
    ASSERT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
    EXPECT_EQ(ReadStandinStart(launchStarted).args,
              (std::vector<std::string>{"-page=last", "two words"}));

    std::string log = f.Log();
    std::vector<std::string> order = {
        "INFO : begin to install\n",
        "INFO : Wrp is running\n",
        "INFO : zipname: " + SystemPath(f.box.Path("P/ver2/Updater/update.zip")) +
            "  unzipFolder: " + SystemPath(f.box.Path("P/")) + "\n",
        "INFO : install success\n",
        "INFO : run launch exe\n",
        "INFO : clientExePath: " + SystemPath(f.box.Path("P/ver2/launch.exe")) +
            " pageCallParam: -page=last \"two words\"\n"};
    size_t at = 0;
    for (const std::string& line : order) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << log;
        at = found;
    }
    EXPECT_NE(log.find("|zipDownloader.cpp|"), std::string::npos);
}

TEST_F(Install, NotForcedStopsTheClientButExtractsNothing) {
    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    ASSERT_TRUE(f.StartUpdater(Args(md5, "0")));
    EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
    EXPECT_EQ(f.Events().back(), "installed");
    EXPECT_FALSE(clientProcess.Running());
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v1");
    EXPECT_FALSE(FileExists(f.box.Path("P/data/new.bin")));
    EXPECT_TRUE(FileExists(f.box.Path("P/ver2/Updater/update.zip"))) << "the package stays";
    EXPECT_TRUE(f.PipeMessages().empty());
    ASSERT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
    // The text reaches the client as literal arguments, split the Windows way.
    EXPECT_EQ(ReadStandinStart(launchStarted).args,
              (std::vector<std::string>{"-a=1", "-b=2", "$(touch", "pwned);`id`|cat"}));
    EXPECT_FALSE(FileExists(f.box.Path("pwned")));
    EXPECT_FALSE(FileExists("pwned"));
}

TEST_F(Install, ForcedMinusOneStopsTheClientBeforeTheDownloadAndExtracts) {
    std::string md5 = Publish(kGoodPackage);
    ASSERT_TRUE(f.StartUpdater(Args(md5, "-1")));
    ASSERT_TRUE(WaitFor([&] { return !f.Events().empty() && f.Events().back() == "ok"; }, 30000))
        << f.Output();
    EXPECT_FALSE(clientProcess.Running()) << "stopped before the download";
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(30000), 0);
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v2");
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:1"});
}

TEST_F(Install, WrongDigestFailsAndARetryOnTheSameJobSucceeds) {
    std::string md5 = Publish(kGoodPackage, "later.zip");
    // The first run finds another file in the package's place.
    WriteFile(f.box.Path("www/package.zip"), "not the package");
    ASSERT_TRUE(f.StartUpdater(
        Args(md5, "1"), {"JOB_DRIVER_RETRIES=1", "JOB_DRIVER_RETRY_GATE=" + f.box.Path("retry")}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 2; }, 30000)) << f.Output();
    EXPECT_EQ(f.Events()[1], "downloaded");
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 3; }, 30000)) << f.Output();
    EXPECT_EQ(f.Events()[2], "error -5");
    ASSERT_TRUE(WaitFor([&] { return f.PipeMessages().size() == 1; }, 5000));
    EXPECT_EQ(f.PipeMessages()[0], "msg1:0");

    ASSERT_TRUE(RenameFile(f.box.Path("www/later.zip"), f.box.Path("www/package.zip")));
    WriteFile(f.box.Path("retry"), "");
    ASSERT_TRUE(WaitFor([&] { return !f.Events().empty() && f.Events().back() == "ok"; }, 30000))
        << f.Output();
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(30000), 0);
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v2");
    EXPECT_EQ(f.WaitPipeMessages(2), (std::vector<std::string>{"msg1:0", "msg1:1"}));
}

TEST_F(Install, HostilePackageInstallsNothingAndIsNotReportedAsSuccess) {
    std::vector<ZipEntry> hostile = kGoodPackage;
    hostile.push_back(ZipEntry::File("../escaped.txt", "x"));
    std::string md5 = Publish(hostile);
    f.OpenGate();
    // Every attempt fails until the give-up (shortened from its minute); the
    // client is still started.
    ASSERT_TRUE(f.StartUpdater(Args(md5, "1"), {"JOB_DRIVER_WAITS=installGiveUpMs=3000"}));
    EXPECT_EQ(f.WaitUpdater(120000), 0) << f.Output();
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v1");
    EXPECT_FALSE(FileExists(f.box.Path("escaped.txt")));
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:0"});
    std::string log = f.Log();
    EXPECT_EQ(log.find("install success"), std::string::npos);
    EXPECT_NE(log.find("INFO : update install failed\n"), std::string::npos);
    EXPECT_NE(log.find("extract failed, code: "), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
}

// The start time reaches the server as a query of its own, or as one more
// parameter of the query the URL has: a token keeps its value.
TEST_F(Install, PackageUrlKeepsItsQueryAndGetsTheTimeBesideIt) {
    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    for (const std::string query : {"", "?token=abc"}) {
        SCOPED_TRACE(query);
        const size_t earlier = ReadLines(nginx->AccessLog()).size();
        ASSERT_TRUE(f.StartUpdater({"-url=" + nginx->HttpUrl("package.zip" + query), "-md5=" + md5,
                                    "-version_info=1.0,2.0"},
                                   {"JOB_DRIVER_INSTALL=0"}));
        EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
        const std::vector<std::string> lines = ReadLines(nginx->AccessLog());
        ASSERT_EQ(lines.size(), earlier + 5);
        const std::string joined = "/package.zip" + (query.empty() ? "?" : query + "&");
        for (size_t i = earlier; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const size_t at = line.find(joined);
            ASSERT_NE(at, std::string::npos) << line;
            const size_t stamp = at + joined.size();
            const size_t end = line.find(' ', stamp);
            ASSERT_NE(end, std::string::npos) << line;
            EXPECT_GT(end, stamp) << line;
            EXPECT_EQ(line.substr(stamp, end - stamp).find_first_not_of("0123456789"),
                      std::string::npos)
                << line;
            // Every request says which updater asks.
            EXPECT_TRUE(std::regex_search(line, std::regex(" \"updater/\\d+\\.\\d+\\.\\d+\"$")))
                << line;
        }
    }
}

// An install folder that cannot be written: every attempt fails, each saying
// where and why, and after the give-up the client hears "msg1:0" once and is
// started on its old files.
TEST_F(Install, UnwritableInstallFolderFailsAndTellsTheClient) {
    const std::string folder = f.box.Path("P");
    const bool root = IsSuperUser();
    if (!SetFolderWritable(folder, false))
        GTEST_SKIP() << "the install folder cannot be made unwritable here";
    struct Writable {
        std::string folder;
        ~Writable() { SetFolderWritable(folder, true); }
    } writable{folder};

    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    // The give-up is shortened from its minute: the test is about what happens
    // around it, in order.
    ASSERT_TRUE(f.StartUpdater(Args(md5, "1"), {"JOB_DRIVER_WAITS=installGiveUpMs=3000"}));
    EXPECT_EQ(f.WaitUpdater(120000), 0) << f.Output();
    EXPECT_EQ(f.Events().back(), "installed");
    EXPECT_EQ(ReadFile(f.box.Path("P/data/file.txt")), "v1");
    EXPECT_EQ(ReadFile(f.box.Path("P/data/keep.txt")), "untouched");
    EXPECT_FALSE(FileExists(f.box.Path("P/data/new.bin")));
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:0"});
    EXPECT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
    EXPECT_EQ(f.PipeMessages(), std::vector<std::string>{"msg1:0"});

    const std::string log = f.Log();
    EXPECT_EQ(log.find("install success"), std::string::npos);
    const std::string reason = root ? "Operation not permitted" : "Permission denied";
    size_t attempts = 0;
    for (size_t at = log.find("INFO : extract failed, code: "); at != std::string::npos;
         at = log.find("INFO : extract failed, code: ", at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(", at " + folder + "/"), std::string::npos) << line;
        EXPECT_NE(line.find(": " + reason), std::string::npos) << line;
        ++attempts;
    }
    EXPECT_GE(attempts, 2u) << log;
    const size_t failed = log.find("INFO : update install failed\n");
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_LT(failed, log.find("INFO : run launch exe\n"));
}

// A folder whose name the user's code set cannot show.
class InstallUnderAnOddFolder : public Install {
  protected:
    InstallUnderAnOddFolder() : Install("odd " + OddName() + " folder/") {}
};

TEST_F(InstallUnderAnOddFolder, InstallsThereAndRelaunchesTheClientExactlyWithNothingOfOurs) {
    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    const std::vector<std::string> odd = OddArguments();
    ASSERT_TRUE(
        f.StartUpdater({"-url=" + nginx->HttpUrl("package.zip"), "-md5=" + md5, "-forcedupdate=1",
                        "-version_info=1.0,2.0", "-pagecallparam=page=" + odd[0] + " " + odd[1]}));
    EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"started 0", "downloaded", "ok", "installed"}));
    EXPECT_EQ(ReadFile(f.Tree("P/data/file.txt")), "v2");
    EXPECT_EQ(ReadFile(f.Tree("P/data/new.bin")), "new");
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:1"});

    ASSERT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
    StandinStart started = ReadStandinStart(launchStarted);
    EXPECT_EQ(started.exe, f.Tree("P/ver2/launch.exe"));
    EXPECT_EQ(started.args, (std::vector<std::string>{"page=" + odd[0], odd[1]}));
    // The standard streams the system hands a program started that way, and
    // none of the updater's own descriptors (its log file above all).
    std::vector<std::string> numbers;
    std::string all;
    for (const std::string& d : started.descriptors) {
        numbers.push_back(d.substr(0, d.find(' ')));
        all += d + "\n";
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, StandardStreamsOfAStartedProgram()) << all;
}

// The package at the install is the one that was checked, or nothing is
// installed: another file put at its name once the finish page shows, or the
// checked file written to since, fails the install at once.
TEST_F(Install, APackageChangedAfterItsCheckIsNotInstalled) {
    std::string md5 = Publish(kGoodPackage);
    std::string other = f.box.Path("other.zip");
    ASSERT_TRUE(MakeZip(other, {ZipEntry::File("data/file.txt", "not checked")}));
    for (const char* how : {"replaced", "written"}) {
        SCOPED_TRACE(how);
        std::remove(f.gate.c_str());
        ASSERT_TRUE(f.StartUpdater(Args(md5, "1")));
        ASSERT_TRUE(
            WaitFor([&] { return !f.Events().empty() && f.Events().back() == "ok"; }, 30000))
            << f.Output();
        std::string package = f.Tree("P/ver2/Updater/update.zip");
        if (std::string(how) == "replaced") {
            std::filesystem::copy_file(other, package + ".new");
            ASSERT_TRUE(RenameFile(package + ".new", package));
        } else {
            std::string bytes = ReadFile(package);
            ASSERT_TRUE(WriteFile(package, bytes));  // the same bytes, written again
        }
        f.OpenGate();
        EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
        EXPECT_EQ(ReadFile(f.Tree("P/data/file.txt")), "v1");
        EXPECT_EQ(f.WaitPipeMessages(1).back(), "msg1:0");
        std::string log = f.Log();
        EXPECT_NE(log.find("INFO : extract failed, code: 17"), std::string::npos) << log;
        EXPECT_NE(log.find("INFO : update install failed\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("install success"), std::string::npos) << log;
    }
}

// Without ProgName (a configuration that lacks it, or one that does not
// parse) the client can be neither found nor stopped: a forced update
// installs nothing over it, tells it so where its pipe is known, and starts
// no second one beside it.
TEST_F(Install, NoClientNameMeansNoInstallOverTheRunningClient) {
    std::string md5 = Publish(kGoodPackage);
    const struct {
        const char* what;
        std::string xml;
        std::string cache;  // where its log goes
    } cases[] = {
        {"no ProgName",
         "<?xml version=\"1.0\"?>\n<Product><CacheName>shop</CacheName>"
         "<LaunchName>launch.exe</LaunchName></Product>\n",
         "shop"},
        {"malformed", "<Product><ProgName>" + f.clientName + "</Prog", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(f.Tree("P/ver2/Updater/ProductConfig.xml"), c.xml));
        f.cacheName = c.cache;
        size_t before = f.PipeMessages().size();
        f.OpenGate();
        ASSERT_TRUE(f.StartUpdater(Args(md5, "1")));
        EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
        EXPECT_TRUE(clientProcess.Running());
        EXPECT_EQ(ReadFile(f.Tree("P/data/file.txt")), "v1");
        EXPECT_FALSE(Relaunched());
        std::string log = f.Log();
        EXPECT_NE(log.find("|ERROR : no ProgName in the product configuration: the client cannot "
                           "be found, update not installed\n"),
                  std::string::npos)
            << log;
        if (!c.cache.empty()) {
            EXPECT_EQ(f.WaitPipeMessages(before + 1).back(), "msg1:0");
        }
    }
}

// A new launcher packed by tools that record no execute bit (Python's
// zipfile.writestr: mode 0600; a Windows packer: no Unix mode at all) still
// runs once it replaces the old one.
TEST_F(Install, PackagesWithoutExecuteBitsKeepTheReplacedProgramRunnable) {
    if (!FilesHaveModes())
        GTEST_SKIP() << "no execute bits on this system";
    for (const char* system : {"3", "0"}) {
        SCOPED_TRACE(std::string("made by system ") + system);
        ASSERT_EQ(unlink(launchStarted.c_str()) == 0 || errno == ENOENT, true);
        std::string path = f.box.Path("www/package.zip");
        const char* script =
            "import sys, zipfile\n"
            "data = open(sys.argv[2], 'rb').read()\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    if sys.argv[3] == '3':\n"
            "        z.writestr('ver2/launch.exe', data)\n"
            "    else:\n"
            "        info = zipfile.ZipInfo('ver2/launch.exe')\n"
            "        info.create_system = 0\n"
            "        info.external_attr = 0x20\n"
            "        z.writestr(info, data)\n";
        RunResult made = RunProgram(
            {"/usr/bin/python3", "-c", script, path, f.Tree("P/ver2/launch.exe"), system}, 10000);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        MD5_CTX md5;
        std::string digest;
        ASSERT_TRUE(md5.GetFileMD5(digest, path));
        ASSERT_TRUE(f.StartUpdater(Args(digest, "1")));
        f.OpenGate();
        EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
        EXPECT_EQ(f.WaitPipeMessages(1).back(), "msg1:1");
        struct stat st;
        ASSERT_EQ(stat(f.Tree("P/ver2/launch.exe").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));
    }
}

// A program of the client's name that another user runs: as nobody, with a way
// through the sandbox to its file and nothing more. As root the updater sees
// where its executable lies.
class InstallBesideAnotherUsersClient : public Install {
  protected:
    void SetUp() override {
        if (!IsSuperUser() || !FileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs root and setpriv to run the client as another user";
        Install::SetUp();
    }

    // The folder (in the sandbox) of the copy that the other user runs.
    virtual std::string TheirFolder() { return treeFolder + "P/ver2"; }

    bool StartClient() override {
        std::string theirs = client;
        if (TheirFolder() != treeFolder + "P/ver2")
            theirs = InstallStandin(f.box, TheirFolder(), f.clientName, {});
        std::string path = f.box.Root();
        chmod(path.c_str(), 0711);
        for (const std::string& part : {std::string("P"), std::string("P/ver2"), TheirFolder()})
            chmod(f.box.Path(part).c_str(), 0711);
        if (!clientProcess.Start(
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", theirs},
                "/"))
            return false;
        std::string link = "/proc/" + std::to_string(clientProcess.pid()) + "/exe";
        return WaitFor(
            [&] {
                std::error_code ec;
                return std::filesystem::read_symlink(link, ec).string() == theirs;
            },
            5000);
    }
};

TEST_F(InstallBesideAnotherUsersClient, NeverSignalsItAndInstallsNothingOverIt) {
    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    // The waits for the client are shortened: passes of it still come and go.
    ASSERT_TRUE(f.StartUpdater(Args(md5, "1"),
                               {"JOB_DRIVER_WAITS=killLimitMs=1000,clientWaitLimitMs=3000"}));
    EXPECT_EQ(f.WaitUpdater(60000), 0) << f.Output();
    EXPECT_EQ(f.Events().back(), "installed");
    EXPECT_TRUE(clientProcess.Running()) << "another user's program is never signalled";
    EXPECT_EQ(ReadFile(f.Tree("P/data/file.txt")), "v1");
    EXPECT_FALSE(FileExists(f.Tree("P/data/new.bin")));
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:0"});
    EXPECT_FALSE(Relaunched());

    std::string log = f.Log();
    EXPECT_EQ(log.find("vesk client is not running"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO : kill vesk client failed.\n"), std::string::npos);
    EXPECT_NE(log.find("INFO : Wrp is running\n"), std::string::npos);
    EXPECT_NE(log.find("INFO : client can not be stopped, update not installed\n"),
              std::string::npos);
    EXPECT_EQ(log.find("zipname: "), std::string::npos);
}

// The same program run from a folder outside the install folder is not the
// client: it neither holds up the install nor is stopped, and the log says
// once that it was passed over.
class InstallBesideAnotherUsersProgramElsewhere : public InstallBesideAnotherUsersClient {
  protected:
    std::string TheirFolder() override { return "elsewhere"; }
};

TEST_F(InstallBesideAnotherUsersProgramElsewhere, InstallsAndLeavesItAlone) {
    std::string md5 = Publish(kGoodPackage);
    f.OpenGate();
    ASSERT_TRUE(f.StartUpdater(Args(md5, "1")));
    EXPECT_EQ(f.WaitUpdater(30000), 0) << f.Output();
    EXPECT_EQ(f.Events().back(), "installed");
    EXPECT_TRUE(clientProcess.Running());
    EXPECT_EQ(ReadFile(f.Tree("P/data/file.txt")), "v2");
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:1"});
    EXPECT_TRUE(WaitFor([&] { return Relaunched(); }, 5000));

    std::string log = f.Log();
    std::string line = "INFO : process " + std::to_string(clientProcess.pid()) +
                       " of another user named " + f.clientName + " ignored\n";
    size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once";
    EXPECT_EQ(log.find("Wrp is running"), std::string::npos) << log;
}

TEST(JobLifetime, DestroyedMidDownloadStopsJoinsAndTellsTheClientNothing) {
    JobFixture f;
    f.StartPipeHost();
    MakeFolders(f.box.Path("www"));
    WriteFile(f.box.Path("www/big.zip"), std::string(8 << 20, 'z'));
    NginxOptions slow;
    slow.limitRate = "100k";
    Nginx nginx(f.box.Path("www"), f.box.Path("nginx"), slow);
    ASSERT_TRUE(nginx.Start());
    f.OpenGate();
    ASSERT_TRUE(f.StartUpdater({"-url=" + nginx.HttpUrl("big.zip"), "-md5=00", "-version_info=1,2"},
                               {"JOB_DRIVER_LEAVE_MS=1500"}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(f.WaitUpdater(20000), 0) << f.Output();
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(seconds, 10);
    std::string log = f.Log();
    EXPECT_NE(log.find("INFO : stop download enter\n"), std::string::npos);
    EXPECT_NE(log.find("INFO : downdload thread finish\n"), std::string::npos);
    // Whoever gave the job up has spoken to the client; the stopped run adds nothing.
    EXPECT_TRUE(f.PipeMessages().empty());
}

}  // namespace
