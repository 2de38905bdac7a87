// The real start-up under attack: standard streams that are closed, full or
// broken; links and FIFOs at the names the updater opens; no home folder; a
// squatted runtime folder. Each run must go to its end without blocking and
// without writing where it must not.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/RuntimeDir.h"
#include "tests/app/HostileChecks.h"
#include "tests/support/FaultServer.h"
#include "tests/support/JobFixture.h"

using namespace testing_support;

namespace {

TEST(HostileStart, ClosedFullOrBrokenOutputDoesNotStopTheRun) {
    for (const char* kind : {"closed", "broken", "full", "full socket"}) {
        SCOPED_TRACE(kind);
        JobFixture f;
        f.StartPipeHost();
        int fds[2] = {-1, -1};
        ChildStreams streams;
        if (std::string(kind) == "closed") {
            streams.out = kClosedStream;  // and the error stream with it
        } else if (std::string(kind) == "full socket") {
            // A socket whose peer never reads, its buffer already full.
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            char block[4096] = {};
            while (send(fds[1], block, sizeof block, MSG_DONTWAIT) > 0) {
            }
            streams.out = fds[1];
        } else {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            if (std::string(kind) == "broken") {
                close(fds[0]);  // the reader is gone before the first line
                fds[0] = -1;
            } else {
                // Filled to the brim and never read while the updater runs.
                fcntl(fds[1], F_SETFL, O_NONBLOCK);
                char block[4096] = {};
                while (write(fds[1], block, sizeof block) > 0) {
                }
                fcntl(fds[1], F_SETFL, 0);
            }
            streams.out = fds[1];
        }
        // The window stands in with warnings on standard error, as the window
        // toolkit writes them, more than any pipe holds.
        ASSERT_TRUE(f.updaterProcess.Start(
            {f.updater, "-url=" + ClosedUrl(), "-md5=00", "-version_info=1,2"}, std::string(),
            std::string(), {"JOB_DRIVER_STDERR=300000"}, streams));
        EXPECT_EQ(f.WaitUpdater(30000), 0);
        for (int fd : fds) {
            if (fd >= 0)
                close(fd);
        }
        ExpectFailedRunReported(f);
    }
}

// Output on a socket that is read still arrives whole, through the relay that
// keeps writers from blocking on it.
TEST(HostileStart, OutputOnAReadSocketArrives) {
    Sandbox s;
    const std::string exe = s.InstallUpdater();
    int fds[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ChildStreams streams;
    streams.out = fds[1];
    Child updater;
    ASSERT_TRUE(
        updater.Start({exe, "-version_info=1,1"}, std::string(), std::string(), {}, streams));
    close(fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_TRUE(updater.Wait(20000));
    EXPECT_EQ(updater.exitCode(), 0);
    EXPECT_TRUE(Contains(output, "|INFO : cmdline: -version_info=1,1\n")) << output;
}

// Calls plant for the log file names of the seconds around now, so that the
// run's own name is among them.
void AtNextLogNames(Sandbox& s, const std::function<void(const std::string&)>& plant) {
    const std::string folder = s.Path("data/rwmo/log/shop/Updater");
    MakeFolders(folder);
    time_t now = time(nullptr);
    for (time_t t = now - 1; t <= now + 20; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char name[64];
        strftime(name, sizeof name, "/%Y-%m-%d_%H-%M-%S.log", &local);
        plant(folder + name);
    }
}

TEST(HostileStart, LinkOrFifoAtTheLogNameIsRefused) {
    for (const char* kind : {"link to a file", "link to nothing", "fifo"}) {
        SCOPED_TRACE(kind);
        Sandbox s;
        const std::string exe = s.InstallUpdater();
        const std::string victim = s.Path("victim.txt");
        const std::string missing = s.Path("made-by-the-log.txt");
        WriteFile(victim, "precious\n");
        AtNextLogNames(s, [&](const std::string& name) {
            if (std::string(kind) == "fifo") {
                mkfifo(name.c_str(), 0600);
            } else {
                symlink((std::string(kind) == "link to a file" ? victim : missing).c_str(),
                        name.c_str());
            }
        });
        RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
        ASSERT_TRUE(r.finished) << "blocked on the log file";
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ReadFile(victim), "precious\n");
        EXPECT_FALSE(FileExists(missing));
        EXPECT_TRUE(Contains(r.output, "|ERROR : log file not opened: ")) << r.output;
        // The lines still reach standard output.
        EXPECT_TRUE(Contains(r.output, "|INFO : cmdline: -version_info=1,1")) << r.output;
    }
}

TEST(HostileStart, FifoInPlaceOfAFileItReadsCountsAsUnreadable) {
    const struct {
        const char* where;
        const char* expected;  // in the output, when not empty
    } cases[] = {
        {"P/ver2/Updater/ProductConfig.xml", "] error[4]"},
        {"config/kvt/registry/HKEY_CURRENT_USER/SOFTWARE/client/Language/@", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Sandbox s;
        const std::string exe = s.InstallUpdater();
        const std::string fifo = s.Path(c.where);
        unlink(fifo.c_str());
        MakeFolders(fifo.substr(0, fifo.rfind('/')));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
        ASSERT_TRUE(r.finished) << "blocked on " << c.where;
        EXPECT_EQ(r.exitCode, 0);
        if (*c.expected) {
            EXPECT_TRUE(Contains(r.output, "Error when load [" + fifo + c.expected)) << r.output;
        }
    }
}

TEST(HostileStart, FifoAsTheTrustedCaFileFailsTheDownload) {
    JobFixture f;
    f.StartPipeHost();
    MakeFolders(f.box.Path("www"));
    FaultServer server(f.box.Path("www"), f.box.Path("fault"));
    ASSERT_TRUE(server.Start());
    const std::string fifo = f.box.Path("ca.pem");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/package.zip";
    ASSERT_TRUE(f.StartUpdater({"-url=" + url, "-md5=00", "-version_info=1,2"},
                               {"UPDATER_CA_FILE=" + fifo}));
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(60000), 0) << "blocked on the CA file";
    EXPECT_TRUE(Contains(f.Log(), "|ERROR : CA file unreadable: " + fifo)) << f.Log();
    EXPECT_EQ(f.Events().back(), "error -1") << f.Output();
    ExpectFailedRunReported(f);
}

TEST(HostileStart, NoHomeNoDataFolderNoAccountMeansNoLogFile) {
    Sandbox s;
    const std::string exe = s.InstallUpdater();
    const bool rootHadIt = FileExists("/rwmo");
    RunResult r =
        RunProgram({exe, "-version_info=1,1"}, 20000, std::string(),
                   {"HOME", "XDG_DATA_HOME", "LD_PRELOAD=" + BinDir() + "/libno-passwd.so",
                    "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output, "no folder for the log file")) << r.output;
    EXPECT_TRUE(Contains(r.output, "|INFO : cmdline: -version_info=1,1")) << r.output;
    if (!rootHadIt) {
        EXPECT_FALSE(FileExists("/rwmo"));
    }
    EXPECT_FALSE(FileExists(s.Path("data/rwmo")));
}

// A folder of root's in /tmp (one that a killed run of this test left counts
// too), removed again when the test ends.
struct Squat {
    explicit Squat(const std::string& p) : path(p) {
        struct stat st;
        made = mkdir(path.c_str(), 0700) == 0 ||
               (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0);
    }
    ~Squat() {
        if (made)
            rmdir(path.c_str());
    }
    std::string path;
    bool made = false;
};

TEST(HostileStart, SquattedRuntimeFolderFallsBackToTheCacheFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    Sandbox s;
    const std::string exe = s.InstallUpdater();
    // A user of its own per test process, with no account entry.
    const unsigned uid = 42000 + static_cast<unsigned>(getpid()) % 20000;
    ASSERT_EQ(chmod(s.Root().c_str(), 0755), 0);
    for (const char* dir : {"data", "cache"}) {
        MakeFolders(s.Path(dir));
        ASSERT_EQ(chown(s.Path(dir).c_str(), uid, uid), 0);
    }
    // XDG_RUNTIME_DIR is root's folder, and root holds the shared name too.
    Squat squat("/tmp/kvt-" + std::to_string(uid));
    ASSERT_TRUE(squat.made) << squat.path << " cannot be taken by root";
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + s.Path("cache")};
    const std::string runAs = BinDir() + "/run-as";

    RunResult r = RunProgram({runAs, std::to_string(uid), exe, "-version_info=1,1"}, 20000,
                             std::string(), env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"TQNF_AutoUpdate", "{11B0C527-BB62-4BE3-9769-26491D9845B4}"}) {
        EXPECT_TRUE(FileExists(s.Path("cache/kvt/run/mutex/" + platform::EscapeName(name))))
            << name;
    }
    EXPECT_FALSE(Contains(r.output, "no private runtime folder")) << r.output;

    // The cache folder's runtime folder taken too: the run goes on without.
    const std::string run = s.Path("cache/kvt/run");
    std::filesystem::remove_all(run);
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    r = RunProgram({runAs, std::to_string(uid), exe, "-version_info=1,1"}, 20000, std::string(),
                   env);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Contains(r.output,
                         "|ERROR : no private runtime folder: running without named mutexes and "
                         "pipes"))
        << r.output;
}

}  // namespace

namespace {

// /proc hidden (as in a container without it): the executable's own path, and
// with it the updater's folder, cannot be learnt.
TEST(HostileStart, UnknownUpdaterFolderEndsTheRunBeforeAnythingIsWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need /proc";
#endif
    if (geteuid() != 0)
        GTEST_SKIP() << "hiding /proc needs root";
    JobFixture f;
    f.StartPipeHost();
    const std::string cwd = f.box.Path("cwd");
    for (const char* name : {"update.zip", "update.td", "update.td0"})
        WriteFile(cwd + "/" + name, "someone's file");
    WriteFile(f.box.Path("www/package.zip"), "package bytes");
    FaultServer server(f.box.Path("www"), f.box.Path("fault"));
    ASSERT_TRUE(server.Start());
    Child child;
    ASSERT_TRUE(child.Start({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                             "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", f.updater,
                             "-url=" + server.Url("package.zip"),
                             "-md5=0d2e9c8a2d8cfcbd3dc4d6e6e1d2e8e5", "-version_info=1,2"},
                            cwd, f.outputFile));
    ASSERT_TRUE(child.Wait(20000));
    EXPECT_EQ(child.exitCode(), 255) << f.Output();
    EXPECT_TRUE(
        Contains(f.Output(), "|ERROR : updater folder unknown or relative []: nothing done"))
        << f.Output();
    for (const char* name : {"update.zip", "update.td", "update.td0"})
        EXPECT_EQ(ReadFile(cwd + "/" + name), "someone's file") << name;
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(f.PipeMessages().empty());
}

}  // namespace
