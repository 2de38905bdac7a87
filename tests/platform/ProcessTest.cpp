// Processes of the platform layer: the snapshot, termination and starting a
// program, against real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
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
std::wstring SnapshotName(long pid) {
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
    return stem + std::to_string(platform::CurrentProcessId()) + ".exe";
}

long Self() {
    return static_cast<long>(platform::CurrentProcessId());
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
    // Windows's snapshot has an order of its own.
    for (size_t i = 1; !OnWindows() && i < list.size(); ++i)
        EXPECT_LT(list[i - 1].pid, list[i].pid);
    EXPECT_EQ(SnapshotName(Self()), Wide(ProgramFileName("integration_process")));

    std::string name = Unique("snap");
    Child child;
    ASSERT_TRUE(child.Start({InstallStandin(box, "C", name, {})}));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(child.pid()) == Wide(name); }, 5000));

    // Ended, but not yet collected by its parent (us), which still holds it:
    // gone for the snapshot.
    ASSERT_EQ(platform::KillProcess(static_cast<uint32_t>(child.pid())),
              platform::KillResult::Killed);
    EXPECT_TRUE(WaitFor([&] { return SnapshotName(child.pid()).empty(); }, 5000));
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.exitCode(), KilledExitCode());
}

TEST(ProcessSnapshot, KeepsTheNameOfAnExecutableRemovedWhileItRuns) {
    Sandbox box;
    std::string name = Unique("gone");
    std::string exe = InstallStandin(box, "C", name, {});
    Child child;
    ASSERT_TRUE(child.Start({exe}));
    ASSERT_TRUE(WaitFor([&] { return SnapshotName(child.pid()) == Wide(name); }, 5000));
    std::error_code ec;
    if (!std::filesystem::remove(std::filesystem::u8path(exe), ec) && OnWindows())
        GTEST_SKIP() << "Windows keeps the file of a running program";
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(SnapshotName(child.pid()), Wide(name));
}

TEST(ProcessSnapshot, NamesOtherUsersProcessesAndNeverSignalsThem) {
    if (!IsSuperUser() || !FileExists("/usr/bin/setpriv"))
        GTEST_SKIP()
            << "needs root and setpriv to run a process as another user (never under wine)";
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
    int code = RunForkedAs(65534, [&] {
        if (SnapshotName(ours.pid()) != Wide(ourName))
            return 1;
        return platform::KillProcess(static_cast<uint32_t>(ours.pid())) == KillResult::NotPermitted
                   ? 0
                   : 2;
    });
    EXPECT_EQ(code, 0) << "1: not named by its argument, 2: not refused";
    EXPECT_TRUE(ours.Running());
}

TEST(KillProcess, TellsTheFailuresApart) {
    Sandbox box;
    Child child;
    ASSERT_TRUE(child.Start({InstallStandin(box, "C", Unique("victim"), {})}));
    EXPECT_EQ(platform::KillProcess(static_cast<uint32_t>(child.pid())), KillResult::Killed);
    ASSERT_TRUE(child.Wait(5000));
    EXPECT_EQ(child.exitCode(), KilledExitCode());

    // Ids that kill() would read as a process group, or that no process can
    // have, name nothing; we are still here to see it.
    for (uint32_t id : {0u, 0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(INT_MAX)})
        EXPECT_EQ(platform::KillProcess(id), KillResult::NoSuchProcess) << id;

    if (IsSuperUser()) {
        uint32_t parent = platform::CurrentProcessId();
        EXPECT_EQ(0, RunForkedAs(65534, [&] {
                      return platform::KillProcess(parent) == KillResult::NotPermitted ? 0 : 1;
                  }));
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
        // Its record is whole once its folder is in it (under wine the file
        // was seen once before its lines could be read).
        StandinStart got;
        ASSERT_TRUE(WaitFor([&] { return !(got = ReadStandinStart(started)).cwd.empty(); }, 5000))
            << c.params;
        EXPECT_EQ(got.args, c.args) << c.params;
        EXPECT_EQ(got.cwd, work);
        // A session of its own where there are POSIX sessions.
        EXPECT_TRUE(got.sessionLeader || OnWindows());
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
