// kvt::KillClient and kvt::WritePipeBuf in a process of their own, with the
// product configuration and the log of a real install tree, against stand-in
// clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Pipe.h"
#include "platform/Process.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Standin.h"

using namespace testing_support;

namespace {

// Client names are unique per test process: tests run side by side, and each
// kill searches every process of the user by name.
std::string Unique(const std::string& stem) {
    return stem + std::to_string(platform::CurrentProcessId()) + ".exe";
}

// A stand-in client started under a name, ready once it has written its
// status (its pipe served, when it has one to serve). Its start record is left
// out: taking stock of its handles costs a second and more under wine.
struct RunningClient {
    RunningClient(Sandbox& box, const std::string& folder, const std::string& name,
                  StandinSettings settings = {}) {
        status = box.Path(folder + "-status");
        for (const auto& kv : settings)
            if (kv.first == "status")
                status = kv.second;
        if (status == box.Path(folder + "-status"))
            settings.push_back({"status", status});
        exe = InstallStandin(box, folder, name, settings);
        ok = child.Start({exe}) && WaitFor([&] { return FileExists(status); }, 5000);
    }
    std::string exe, status;
    Child child;
    bool ok = false;
};

const char kUnit[] = "kvtUtil.cpp";

TEST(KillClient, NothingRunningIsSuccess) {
    Sandbox box;
    KvtDriver driver(box, Unique("absent"), "");
    DriverRun run = driver.Run({"kill"});
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "vesk client is not running"));
    EXPECT_FALSE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client success."));
}

TEST(KillClient, TerminatesTheClientAndSeesItGoneWithinAStep) {
    Sandbox box;
    std::string name = Unique("one");
    RunningClient client(box, "P", name);
    ASSERT_TRUE(client.ok);
    KvtDriver driver(box, name, "");
    DriverRun run = driver.Run({"kill"});
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client success."));
    EXPECT_FALSE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client failed."));
    EXPECT_LT(run.elapsedMs, 2500);  // far from the 3 s limit
    ASSERT_TRUE(client.child.Wait(5000));
    EXPECT_EQ(client.child.exitCode(), KilledExitCode());
}

TEST(KillClient, TwoClientsOfOneNameKeepTheWaitGoingUntilItGivesUp) {
    Sandbox box;
    std::string name = Unique("twin");
    RunningClient first(box, "A", name), second(box, "B", name);
    ASSERT_TRUE(first.ok && second.ok);
    KvtDriver driver(box, name, "");
    DriverRun run = driver.Run({"kill"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client failed."));
    EXPECT_FALSE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client success."));
    EXPECT_GE(run.elapsedMs, 3000);
    EXPECT_LT(run.elapsedMs, 8000);
    // One was terminated, the first in the snapshot's order: by id where it
    // lists processes in id order, in an order of its own on Windows.
    RunningClient& lower = first.child.pid() < second.child.pid() ? first : second;
    RunningClient& higher = &lower == &first ? second : first;
    RunningClient& ended = OnWindows() && !lower.child.Wait(1000) ? higher : lower;
    RunningClient& other = &ended == &lower ? higher : lower;
    EXPECT_TRUE(ended.child.Wait(1000));
    EXPECT_TRUE(other.child.Running());

    // The next call ends the other one.
    run = driver.Run({"kill"});
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client success."));
    EXPECT_TRUE(other.child.Wait(5000));
}

TEST(KillClient, TheConfiguredNameMatchesByLettersOnly) {
    Sandbox box;
    const std::string name = Unique("case");  // "case<pid>.exe"
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string accented = "caf\xc3\xa9" + name;
    struct Case {
        std::string running;  // file name the client runs under
        std::string progName;
        bool killed;
    } cases[] = {
        {name, upper, true},           {upper, name, true},
        {name, "P/" + name, false},    {name, "P\\" + name, false},
        {name, name.substr(1), false}, {name, "", false},  // missing from the configuration
        {accented, accented, false},
    };
    KvtDriver driver(box, "", "");
    int i = 0;
    for (const Case& c : cases) {
        RunningClient client(box, "P" + std::to_string(i++), c.running);
        ASSERT_TRUE(client.ok);
        driver.Configure(c.progName, "");
        DriverRun run = driver.Run({"kill"});
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.result) << c.progName;
        if (c.killed) {
            EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client success."));
            EXPECT_TRUE(client.child.Wait(5000)) << c.progName;
        } else {
            EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "vesk client is not running"));
            EXPECT_TRUE(client.child.Running()) << c.progName;
        }
    }
}

TEST(KillClient, AClientEndingByItselfAroundTheKillIsNoFailure) {
    Sandbox box;
    std::string name = Unique("leaving");
    KvtDriver driver(box, name, "");
    // Whether it ends before the search, between the search and the kill, or
    // during the wait, no client is left, and that is what counts.
    for (int delay : {0, 10, 20, 40, 80, 150}) {
        std::string exe =
            InstallStandin(box, "P", name, {{"exit_after_ms", std::to_string(delay)}});
        Child client;
        ASSERT_TRUE(client.Start({exe}));
        DriverRun run = driver.Run({"kill"});
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.result) << delay;
        EXPECT_FALSE(HasLine(run.logLines, kUnit, "INFO", "kill vesk client failed."));
        EXPECT_TRUE(client.Wait(5000));
    }
}

TEST(WritePipeBuf, EachMessageArrivesAloneAsItsBytes) {
    Sandbox box;
    std::string launch = Unique("launch");
    std::string messages = box.Path("messages");
    std::string status = box.Path("status");
    RunningClient client(box, "P", Unique("client"),
                         {{"pipe", "LU_" + launch}, {"messages", messages}, {"status", status}});
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(status) == "serving\n"; }, 5000));
    KvtDriver driver(box, "", launch);
    const char* sent[] = {"msg1:0", "msg1:0", "msg1:1"};
    for (const char* message : sent) {
        size_t before = ReadStandinMessages(messages).size();
        DriverRun run = driver.Run({"write-client", message});
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO",
                            "pass message to the pipe. name[\\\\.\\Pipe\\LU_" + launch + "]"));
        EXPECT_FALSE(HasLine(run.logLines, kUnit, "INFO", "pipe not exist."));
        // The stand-in serves a fresh instance before the next message comes.
        ASSERT_TRUE(
            WaitFor([&] { return ReadStandinMessages(messages).size() == before + 1; }, 5000));
    }
    std::vector<StandinMessage> got = ReadStandinMessages(messages);
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, sent[i]);  // 6 bytes, no terminator
}

TEST(WritePipeBuf, NoListenerOrNoNameMeansNoPipe) {
    Sandbox box;
    struct Case {
        std::string launchName;
        std::string path;
    } cases[] = {
        {"nobody.exe", "\\\\.\\Pipe\\LU_nobody.exe"},
        {"", "\\\\.\\Pipe\\"},                     // LaunchName missing
        {std::string(257, 'l'), "\\\\.\\Pipe\\"},  // too long to form the name
    };
    KvtDriver driver(box, "", "");
    for (const Case& c : cases) {
        driver.Configure("", c.launchName);
        DriverRun run = driver.Run({"write-client", "msg1:0"});
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(
            HasLine(run.logLines, kUnit, "INFO", "pass message to the pipe. name[" + c.path + "]"))
            << c.path;
        EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "pipe not exist."));
    }
}

std::wstring PipePath(const std::string& name) {
    return L"\\\\.\\Pipe\\" + std::wstring(name.begin(), name.end());
}

TEST(WritePipeBuf, ABusyPipeCountsAsAbsent) {
    Sandbox box;
    KvtDriver driver(box, "", "");
    std::unique_ptr<platform::PipeServer> server =
        platform::PipeServer::Create(PipePath("LU_busy"));
    std::unique_ptr<platform::PipeClient> holder = platform::PipeClient::Open(PipePath("LU_busy"));
    ASSERT_TRUE(server && holder);
    ASSERT_TRUE(server->WaitForConnection());
    DriverRun run = driver.Run({"write", "LU_busy", "msg1:0"});
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "pipe not exist."));
    EXPECT_LT(run.elapsedMs, 5000);  // no waiting for the instance
}

TEST(WritePipeBuf, ANameTooLongForAPipePathReachesNoPipe) {
    Sandbox box;
    KvtDriver driver(box, "", "");
    // 250 characters are the most a pipe path of 260 units holds with "\\.\Pipe\"
    // and its terminator; one more must not be cut into the name of another pipe.
    for (size_t length : {250u, 251u}) {
        std::string name(length, 'n');
        std::string served = name.substr(0, 250);
        std::unique_ptr<platform::PipeServer> server =
            platform::PipeServer::Create(PipePath(served));
        ASSERT_TRUE(server);
        std::string got;
        std::thread serve([&] {
            if (server->WaitForConnection())
                (void)server->Read(got, 100, 3000);
        });
        DriverRun run = driver.Run({"write", name, "msg1:1"});
        // A message that went through is read to its end first: cut short at
        // once, the read could lose it to a slow thread. Without a peer the
        // server waits for nobody and is cut short.
        if (!run.result)
            server->Cancel();
        serve.join();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, length == 250) << length;
        EXPECT_EQ(got, length == 250 ? "msg1:1" : "") << length;
        EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO",
                            "pass message to the pipe. name[\\\\.\\Pipe\\" + name + "]"));
    }
}

}  // namespace

TEST(KillClient, AnUnreadableProcessListCountsAsNotRunning) {
    if (!IsSuperUser() || !FileExists("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare to hide the process table (never under wine)";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's runtime cannot start without /proc";
#endif
    Sandbox box;
    KvtDriver driver(box, Unique("hidden"), "");
    // An empty /proc in a mount namespace of its own: no process can be listed.
    // The driver then cannot find its own path either, so it runs without a
    // product configuration (and logs under an empty CacheName).
    DriverRun run =
        driver.RunWrapped({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                           "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""},
                          {"kill"}, "");
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(
        HasLine(run.logLines, "process_op.cpp", "ERROR", "process32 first error, error[3]"));
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "vesk client is not running"));
}

// Any local user can start a program under the client's name, and one that is
// not ours to stop (nor seen to run from the install folder) must not hold up
// the update. The updater runs as a user of its own here, so that root's
// program is another user's whose executable it cannot read: only the name the
// program gives itself is known.
TEST(KillClient, AnotherUsersProgramUnderTheClientsNameIsPassedOver) {
    if (!IsSuperUser())
        GTEST_SKIP() << "needs root to run the updater's side as another user (never under wine)";
    Sandbox box;
    std::string name = Unique("squat");
    KvtDriver driver(box, name, "");
    Child squatter;
    ASSERT_TRUE(squatter.Start({"/bin/bash", "-c", "exec -a " + name + " sleep 300"}));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string cmdline = ReadFile("/proc/" + std::to_string(squatter.pid()) + "/cmdline");
            return cmdline.compare(0, name.size(), name) == 0;
        },
        5000));
    const std::string uid = std::to_string(42000 + platform::CurrentProcessId() % 20000);
    RunResult own = RunProgram({"/bin/chown", "-R", uid + ":" + uid, box.Root()}, 10000);
    ASSERT_EQ(own.exitCode, 0) << own.output;

    DriverRun run = driver.RunWrapped({BinDir() + "/run-as", uid}, {"kill", box.Path("P")}, "shop");
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(squatter.Running());
    const std::string ignored =
        "process " + std::to_string(squatter.pid()) + " of another user named " + name + " ignored";
    EXPECT_TRUE(HasLine(run.logLines, "process_op.cpp", "INFO", ignored));
    EXPECT_TRUE(HasLine(run.logLines, kUnit, "INFO", "vesk client is not running"));
    EXPECT_EQ(1, std::count_if(run.logLines.begin(), run.logLines.end(), [&](const std::string& l) {
                  return l.find(ignored) != std::string::npos;
              }));
}
