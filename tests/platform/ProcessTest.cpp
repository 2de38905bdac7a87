// Processes of the platform layer: the snapshot, termination and starting a
// program, against real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/DriverFixture.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Standin.h"

using namespace testing_support;
using platform::KillResult;

namespace {

// The file name of a live process of ours as the snapshot shows it, or empty.
std::wstring SnapshotName(pid_t pid) {
    std::vector<platform::ProcessEntry> list;
    int error = 0;
    if (!platform::SnapshotProcesses(list, error))
        return L"<no snapshot>";
    for (const platform::ProcessEntry& p : list) {
        if (p.pid == static_cast<uint32_t>(pid))
            return p.exeName;
    }
    return std::wstring();
}

uint32_t FindByName(const std::wstring& name) {
    std::vector<platform::ProcessEntry> list;
    int error = 0;
    (void)platform::SnapshotProcesses(list, error);
    for (const platform::ProcessEntry& p : list) {
        if (p.exeName == name)
            return p.pid;
    }
    return 0;
}

std::string Unique(const std::string& stem) {
    return stem + std::to_string(getpid()) + ".exe";
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

TEST(ProcessSnapshot, ShowsLiveProcessesByFileNameInIdOrder) {
    Sandbox box;
    std::vector<platform::ProcessEntry> list;
    int error = -1;
    ASSERT_TRUE(platform::SnapshotProcesses(list, error));
    EXPECT_EQ(error, 0);
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].pid, list[i].pid);
    EXPECT_EQ(SnapshotName(getpid()), L"integration_process");

    std::string name = Unique("snap");
    Child child;
    ASSERT_TRUE(child.Start({InstallStandin(box, "C", name, {})}));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(child.pid()) == Wide(name); }, 5000));

    // Exited but not reaped by its parent (us): gone for the snapshot.
    ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return SnapshotName(child.pid()).empty(); }, 5000));
    int status = 0;
    EXPECT_EQ(waitpid(child.pid(), &status, WNOHANG), child.pid());  // it was still unreaped
}

TEST(ProcessSnapshot, KeepsTheNameOfAnExecutableRemovedWhileItRuns) {
    Sandbox box;
    std::string name = Unique("gone");
    std::string exe = InstallStandin(box, "C", name, {});
    Child child;
    ASSERT_TRUE(child.Start({exe}));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(child.pid()) == Wide(name); }, 5000));
    ASSERT_EQ(unlink(exe.c_str()), 0);
    EXPECT_EQ(SnapshotName(child.pid()), Wide(name));
}

TEST(ProcessSnapshot, NamesOtherUsersProcessesAndNeverSignalsThem) {
    if (geteuid() != 0 || !FileExists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run a process as another user";
    Sandbox box;
    std::string theirName = Unique("theirs");
    std::string theirExe = InstallStandin(box, "C", theirName, {});
    chmod(box.Root().c_str(), 0711);
    chmod(box.Path("C").c_str(), 0711);
    Child theirs;
    ASSERT_TRUE(theirs.Start(
        {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", theirExe},
        "/"));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(theirs.pid()) == Wide(theirName); }, 5000));
    // Root could; the updater does not.
    EXPECT_EQ(platform::KillProcess(static_cast<uint32_t>(theirs.pid())), KillResult::NotPermitted);
    EXPECT_TRUE(theirs.Running());

    // To another user our executable's link is closed: our process is named by
    // the file name of its first argument.
    std::string ourName = Unique("ours");
    Child ours;
    ASSERT_TRUE(ours.Start({InstallStandin(box, "C", ourName, {})}));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(ours.pid()) == Wide(ourName); }, 5000));
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        if (SnapshotName(ours.pid()) != Wide(ourName))
            _exit(1);
        _exit(platform::KillProcess(static_cast<uint32_t>(ours.pid())) == KillResult::NotPermitted
                  ? 0
                  : 2);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not named by its argument, 2: not refused";
    EXPECT_TRUE(ours.Running());
}

TEST(KillProcess, TellsTheFailuresApart) {
    Sandbox box;
    Child child;
    ASSERT_TRUE(child.Start({InstallStandin(box, "C", Unique("victim"), {})}));
    EXPECT_EQ(platform::KillProcess(static_cast<uint32_t>(child.pid())), KillResult::Killed);
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.exitCode(), 128 + 9);

    // Ids that kill() would read as a process group, or that no process can
    // have, name nothing; we are still here to see it.
    for (uint32_t id : {0u, 0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(INT_MAX)})
        EXPECT_EQ(platform::KillProcess(id), KillResult::NoSuchProcess) << id;

    if (geteuid() == 0) {
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            _exit(dropped && platform::KillProcess(static_cast<uint32_t>(parent)) ==
                                 KillResult::NotPermitted
                      ? 0
                      : 1);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(StartProgram, SplitsParametersAsWindowsWouldAndNeverUsesAShell) {
    Sandbox box;
    KvtDriver driver(box, "", "");
    std::string work = box.Path("work");
    MakeFolders(work);
    std::string mark = box.Path("pwned");
    struct Case {
        std::string params;
        std::vector<std::string> args;
    } cases[] = {
        {"-a=1 \"-b=x y\"", {"-a=1", "-b=x y"}},
        {"", {}},
        {"page=home;touch " + mark + "1", {"page=home;touch", mark + "1"}},
        {"$(touch " + mark + "2) `touch " + mark + "3` \"a|b\" > " + mark + "4",
         {"$(touch", mark + "2)", "`touch", mark + "3`", "a|b", ">", mark + "4"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string name = Unique("rl" + std::to_string(i));
        std::string started = box.Path("started" + std::to_string(i++));
        std::string exe =
            InstallStandin(box, "P", name, {{"started", started}, {"exit_after_ms", "20000"}});
        DriverRun run = driver.Run({"start", exe, c.params}, work);
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.result);
        ASSERT_TRUE(WaitFor([&] { return FileExists(started); }, 5000)) << c.params;
        StandinStart got = ReadStandinStart(started);
        EXPECT_EQ(got.args, c.args) << c.params;
        EXPECT_EQ(got.cwd, work);
        EXPECT_TRUE(got.sessionLeader);
        // The starter has ended; the program goes on.
        uint32_t pid = FindByName(Wide(name));
        EXPECT_NE(pid, 0u);
        if (pid)
            (void)platform::KillProcess(pid);
    }
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(FileExists(mark + std::to_string(n)));

    EXPECT_FALSE(platform::StartProgram(L"", "x"));
    EXPECT_FALSE(platform::StartProgram(Wide(box.Path("missing.exe")), "x"));
    WriteFile(box.Path("plain.txt"), "not a program", 0644);
    EXPECT_FALSE(platform::StartProgram(Wide(box.Path("plain.txt")), ""));
}

}  // namespace
