// The platform layer on Windows' own objects, across processes: named pipes
// (busy, missing, cancelled), named mutexes (abandoned), the current user's
// registry, the process snapshot and termination, the started program's
// arguments, and the log file. Built for the Windows tree only; the test
// program is its own second process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileIo.h"
#include "platform/Files.h"
#include "platform/LogFile.h"
#include "platform/NamedMutex.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

std::wstring Self() {
    wchar_t path[1024];
    GetModuleFileNameW(nullptr, path, 1024);
    return path;
}

// Starts this program again in one of the roles below.
HANDLE Start(const std::wstring& args) {
    // The quotes keep a program path with spaces in one piece. The rest of the line goes in as it
    // is, so callers quote what needs quoting.
    std::wstring line = L"\"" + Self() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line it is given, so it gets the string's own
    // buffer and not a constant.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    // Only the process handle goes back to the caller, who has to close it; ExitCodeOf does so.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Closes the handle, so it can be called once per process. A process still running after the 20
// seconds gives STILL_ACTIVE (259), and a failed query leaves 1234; neither matches the codes the
// tests expect, 0 and 9.
DWORD ExitCodeOf(HANDLE process) {
    WaitForSingleObject(process, 20000);
    DWORD code = 1234;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

// The process id keeps test programs running side by side apart, and the tick count keeps apart
// later runs that get the same id: "mutex" may become "mutex_4120_98765".
std::wstring UniqueName(const wchar_t* what) {
    return std::wstring(what) + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(GetTickCount());
}

TEST(WindowsPipe, ServesOneClientAtATimeAndAnswersBusyAndMissing) {
    // A name outside ASCII, as a cache name may be.
    const std::wstring path = L"\\\\.\\Pipe\\CU_" + UniqueName(L"\u66f4\u65b0");
    // Before a server exists, both ways of reaching the pipe have to fail.
    EXPECT_EQ(platform::PipeClient::Open(path), nullptr);
    EXPECT_FALSE(platform::CallPipeOnce(path, "x", 1));

    std::unique_ptr<platform::PipeServer> server = platform::PipeServer::Create(path);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(platform::PipeServer::Create(path), nullptr);  // served already

    // The pipe exists from Create on, so the child may connect before this side begins to wait.
    HANDLE client = Start(L"send " + path);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(server->WaitForConnection());
    std::string message;
    ASSERT_TRUE(server->Read(message, 10240, 10000));
    EXPECT_EQ(message, "page=home");
    // While that client is connected, the one instance is busy.
    EXPECT_EQ(platform::PipeClient::Open(path), nullptr);
    const uint32_t start = platform::TickCount();
    EXPECT_FALSE(platform::CallPipeOnce(path, "ExitPipe", 1));
    EXPECT_LT(platform::TickCount() - start, 1000u);
    // The send role ends with 0 only if its CallPipeOnce succeeded, and with 3 otherwise, so this
    // checks the client's side of the exchange.
    EXPECT_EQ(ExitCodeOf(client), 0u);
}

TEST(WindowsPipe, CancelEndsAWaitAndAReadAtOnce) {
    const std::wstring path = L"\\\\.\\Pipe\\CU_" + UniqueName(L"cancel");
    std::unique_ptr<platform::PipeServer> server = platform::PipeServer::Create(path);
    ASSERT_NE(server, nullptr);
    // The 200 ms give the main thread time to enter the wait, so that Cancel meets a wait in
    // progress.
    std::thread cancel([&] {
        platform::SleepMs(200);
        server->Cancel();
    });
    EXPECT_FALSE(server->WaitForConnection());
    cancel.join();

    // A client that connects and sends nothing: the read is cut short.
    server.reset();
    // The first server has to be gone by now, because Create on a path that is already served
    // gives null, as the test above checks.
    server = platform::PipeServer::Create(path);
    ASSERT_NE(server, nullptr);
    std::unique_ptr<platform::PipeClient> silent;
    std::thread connect([&] { silent = platform::PipeClient::Open(path); });
    ASSERT_TRUE(server->WaitForConnection());
    // The other thread writes silent, so it must be joined before the pointer is looked at.
    connect.join();
    ASSERT_NE(silent, nullptr);
    std::thread cancelRead([&] {
        platform::SleepMs(200);
        server->Cancel();
    });
    std::string message;
    // The client object lives until the test ends, so the read cannot fail because the other end
    // closed; the cancel is what ends it.
    EXPECT_FALSE(server->Read(message, 100));
    cancelRead.join();
}

TEST(WindowsMutex, AHolderThatEndsLeavesTheMutexAbandoned) {
    const std::wstring wide = UniqueName(L"mutex");
    std::string name;
    // The child takes the wide name and the platform calls the ANSI one; both must lead to the
    // same mutex.
    ASSERT_TRUE(platform::FromWide(wide, platform::Codeset::Ansi, name));
    EXPECT_EQ(platform::NamedMutex::Open(name), nullptr);
    HANDLE holder = Start(L"hold-mutex " + wide);
    ASSERT_NE(holder, nullptr);
    std::unique_ptr<platform::NamedMutex> opened;
    // The child needs time to start and create its mutex: 100 tries 50 ms apart allow about five
    // seconds.
    for (int i = 0; i < 100 && !opened; ++i) {
        opened = platform::NamedMutex::Open(name);
        if (!opened)
            platform::SleepMs(50);
    }
    ASSERT_NE(opened, nullptr);
    std::unique_ptr<platform::NamedMutex> mutex = platform::NamedMutex::Create(name, true);
    ASSERT_NE(mutex, nullptr);
    EXPECT_FALSE(mutex->Held());  // it existed: no ownership came with it
    // The holder keeps the mutex for 1500 ms, so a 100 ms wait started soon after it appears runs
    // out. The next wait outlasts the holder, which ends without releasing, and Windows then
    // reports the mutex as abandoned.
    EXPECT_EQ(mutex->Wait(100), platform::WaitResult::TimedOut);
    EXPECT_EQ(mutex->Wait(20000), platform::WaitResult::Abandoned);
    EXPECT_EQ(ExitCodeOf(holder), 0u);
}

TEST(WindowsRegistry, TheDefaultValueOfAUserKey) {
    const std::wstring key = L"SOFTWARE\\" + UniqueName(L"probe") + L"\\Language";
    platform::UserRegistryKey missing;
    EXPECT_FALSE(missing.Open(key));
    ASSERT_TRUE(platform::UserRegistryKey::WriteDefaultValue(key, "ja-JP"));
    platform::UserRegistryKey found;
    ASSERT_TRUE(found.Open(key));
    std::string value;
    ASSERT_TRUE(found.QueryDefaultValue(value, 259));
    EXPECT_EQ(value, "ja-JP");
    EXPECT_FALSE(found.QueryDefaultValue(value, 4));  // longer than allowed
    // Cutting at the last backslash turns "SOFTWARE\probe_1_2\Language" into "SOFTWARE\probe_1_2",
    // so the unique parent key goes too and not just Language.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.substr(0, key.rfind(L'\\')).c_str());
}

TEST(WindowsProcess, SnapshotTerminateAndStart) {
    HANDLE sleeper = Start(L"sleep");
    ASSERT_NE(sleeper, nullptr);
    // The open handle keeps Windows from giving this id to another process, so the snapshot and
    // the kill below both mean the sleeper.
    const DWORD pid = GetProcessId(sleeper);
    std::vector<platform::ProcessEntry> processes;
    int error = 0;
    ASSERT_TRUE(platform::SnapshotProcesses(processes, error));
    bool seen = false;
    for (const platform::ProcessEntry& p : processes) {
        if (p.pid != pid)
            continue;
        seen = true;
        EXPECT_TRUE(p.ownUser);
        // For "C:\t\tests.exe" the name compared is "tests.exe", and the folder in the next check
        // is "C:\t", without a backslash at its end.
        EXPECT_EQ(p.exeName, Self().substr(Self().rfind(L'\\') + 1));
        EXPECT_TRUE(platform::ExecutableInFolder(p, Self().substr(0, Self().rfind(L'\\'))));
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(platform::KillProcess(pid), platform::KillResult::Killed);
    // Left alone, the sleep role would return 0, so 9 shows that the kill ended it. This call also
    // closes the test's handle, after which the id is expected to name no process.
    EXPECT_EQ(ExitCodeOf(sleeper), 9u);
    EXPECT_EQ(platform::KillProcess(pid), platform::KillResult::NoSuchProcess);
    EXPECT_EQ(platform::KillProcess(0), platform::KillResult::NoSuchProcess);

    // The parameter text reaches the program unchanged: quotes group, nothing
    // else has a meaning.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring out = std::wstring(temp) + UniqueName(L"args") + L".txt";
    std::string narrowOut;
    ASSERT_TRUE(platform::FromWide(out, platform::Codeset::Ansi, narrowOut));
    // Without the C++ escapes the last two arguments read a\"b and &|;$x. The first must arrive as
    // a"b, and the second unchanged, although a shell would act on its characters.
    ASSERT_TRUE(platform::StartProgram(
        Self(), "args \"" + narrowOut + "\" -restart \"two words\" a\\\"b &|;$x"));
    std::string native, written;
    ASSERT_TRUE(platform::FromWide(out, platform::Codeset::Native, native));
    // StartProgram hands back no process to wait for here, so the file is polled for up to 200
    // times 50 ms, about ten seconds. The child renames it into place when complete, so no
    // half-written text is read.
    for (int i = 0; i < 200 && written.empty(); ++i) {
        platform::SleepMs(50);
        if (platform::ReadRegularFile(native, written, 4096) != platform::ReadResult::Ok)
            written.clear();
    }
    EXPECT_EQ(written, "[-restart][two words][a\"b][&|;$x]");
    DeleteFileW(out.c_str());
}

TEST(WindowsLogFile, OpensOnlyAPlainFileOfOurs) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string path;
    ASSERT_TRUE(platform::FromWide(std::wstring(temp) + UniqueName(L"log\u66f4") + L".log",
                                   platform::Codeset::Native, path));
    {
        platform::LogFile log;
        ASSERT_TRUE(log.Open(path));
        log.Write("one\n", 4);
    }
    {
        // The first log is destroyed at the end of its block, so this open meets a closed file
        // whose "one" line must survive.
        platform::LogFile log;
        ASSERT_TRUE(log.Open(path));  // appends to the one there
        log.Write("two\n", 4);
    }
    std::string content;
    ASSERT_EQ(platform::ReadRegularFile(path, content, 100), platform::ReadResult::Ok);
    EXPECT_EQ(content, "one\ntwo\n");
    EXPECT_TRUE(platform::RemoveFile(path));
    platform::LogFile device;
    // Windows treats NUL and CON as devices in any folder, so opening them as a log must be
    // refused.
    EXPECT_FALSE(device.Open("NUL"));
    EXPECT_FALSE(device.Open("CON"));
}

}  // namespace

// The roles this program takes when a test starts it again.
int main(int argc, char** argv) {
    int wargc = 0;
    // The wide command line is parsed instead of argv, which is in the ANSI code page and could
    // lose characters such as those in the pipe test's name.
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    const std::wstring role = wargc > 1 ? wargv[1] : L"";
    if (role == L"send" && wargc > 2)
        return platform::CallPipeOnce(wargv[2], "page=home", 5000) ? 0 : 3;
    if (role == L"hold-mutex" && wargc > 2) {
        HANDLE m = CreateMutexW(nullptr, TRUE, wargv[2]);
        Sleep(1500);
        return m ? 0 : 3;  // ends holding it
    }
    if (role == L"sleep") {
        Sleep(30000);
        return 0;
    }
    if (role == L"args" && wargc > 2) {
        std::string text;
        // Index 0 is the program, 1 the role and 2 the output path, so the arguments under test
        // start at 3. The brackets show where one ends and the next begins.
        for (int i = 3; i < wargc; ++i) {
            std::string arg;
            if (!platform::FromWide(wargv[i], platform::Codeset::Utf8, arg))
                return 3;
            text += "[" + arg + "]";
        }
        std::string path;
        if (!platform::FromWide(std::wstring(wargv[2]) + L".part", platform::Codeset::Native, path))
            return 3;
        platform::File f;
        if (!f.Open(path, platform::File::Mode::CreateEmpty) || !f.Write(text.data(), text.size()))
            return 3;
        // Closed before the rename, since Windows refuses to rename a file held open without
        // delete sharing.
        f.Close();
        std::string done;
        return platform::FromWide(wargv[2], platform::Codeset::Native, done) &&
                       platform::RenameFile(path, done)
                   ? 0
                   : 3;
    }
    // Reached when no role matched, which is the ordinary test run.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
