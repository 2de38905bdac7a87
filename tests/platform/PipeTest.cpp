// Named pipes of the platform layer against real sockets, real processes and a
// peer of another user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Standin.h"
#include "tests/support/ThreadState.h"

using namespace testing_support;
using platform::CallPipeOnce;
using platform::PipeClient;
using platform::PipeServer;

namespace {

std::wstring PipePath(const std::wstring& name) {
    return L"\\\\.\\Pipe\\" + name;
}
std::wstring PipePath(const std::string& name) {
    std::wstring wide;
    (void)platform::ToWide(name, platform::Codeset::Utf8, wide);
    return PipePath(wide);
}

// Serves one connection on a thread: waits, reads once, keeps what it read.
struct OneConnection {
    explicit OneConnection(PipeServer& server, int readLimitMs = 5000) {
        thread = std::thread([&server, readLimitMs, this] {
            threadId = CurrentThreadId();
            connected = server.WaitForConnection();
            if (connected)
                read = server.Read(bytes, 10240, readLimitMs);
            done = true;
        });
    }
    ~OneConnection() {
        if (thread.joinable())
            thread.join();
    }
    void Join() { thread.join(); }
    std::thread thread;
    std::atomic<long> threadId{0};
    std::atomic<bool> done{false};
    bool connected = false;
    bool read = false;
    std::string bytes;
};

std::string PipeFolder() {
    std::string dir;
    (void)platform::RuntimeSubFolder("pipe", dir);
    return dir;
}

TEST(Pipe, OneMessagePerConnectionAndASingleInstance) {
    Sandbox box;
    for (const char* message : {"msg1:0", "msg1:1"}) {
        std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("LU_one"));
        ASSERT_TRUE(server);
        std::unique_ptr<PipeClient> first = PipeClient::Open(PipePath("LU_one"));
        ASSERT_TRUE(first);
        // Waiting to be taken, the first client already fills the one instance.
        EXPECT_FALSE(PipeClient::Open(PipePath("LU_one")));
        OneConnection serve(*server);
        ASSERT_TRUE(first->Write(message));
        first.reset();
        serve.Join();
        EXPECT_TRUE(serve.connected);
        EXPECT_TRUE(serve.read);
        EXPECT_EQ(serve.bytes, message);
        // Still connected (not yet closed), the instance stays busy.
        long long start = MonotonicMs();
        EXPECT_FALSE(PipeClient::Open(PipePath("LU_one")));
        EXPECT_FALSE(CallPipeOnce(PipePath("LU_one"), "ExitPipe", 1));
        EXPECT_LT(MonotonicMs() - start, 1000);
    }
}

TEST(Pipe, AbsentStaleAndLiveServers) {
    Sandbox box;
    EXPECT_FALSE(PipeClient::Open(PipePath("CU_none")));
    EXPECT_FALSE(CallPipeOnce(PipePath("CU_none"), "ExitPipe", 1));

    // A live server in another process holds the name.
    std::string status = box.Path("status");
    std::string exe =
        InstallStandin(box, "C", "pipe" + std::to_string(platform::CurrentProcessId()) + ".exe",
                       {{"pipe", "CU_shop"}, {"status", status}});
    Child other;
    ASSERT_TRUE(other.Start({exe}));
    ASSERT_TRUE(WaitFor([&] { return FileExists(status); }, 5000));
    ASSERT_EQ(ReadFile(status), "serving\n");
    EXPECT_FALSE(PipeServer::Create(PipePath("CU_shop")));

    // Killed, it leaves its socket behind (a Windows pipe goes with its
    // process); nobody answers there, and a new server takes the name over.
    other.Kill();
    std::string socket = platform::PipeSocketPath(PipePath("CU_shop"));
    if (!OnWindows()) {
        EXPECT_TRUE(FileExists(socket));
    }
    EXPECT_FALSE(PipeClient::Open(PipePath("CU_shop")));
    std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_shop"));
    ASSERT_TRUE(server);
    EXPECT_FALSE(PipeServer::Create(PipePath("CU_shop")));  // nor twice in one process
    OneConnection serve(*server);
    EXPECT_TRUE(CallPipeOnce(PipePath("CU_shop"), "ExitPipe", 1));
    serve.Join();
    EXPECT_EQ(serve.bytes, "ExitPipe");

    // Closed in order, the server removes its socket and frees the name.
    server.reset();
    if (!OnWindows()) {
        EXPECT_FALSE(FileExists(socket));
    }
    EXPECT_TRUE(PipeServer::Create(PipePath("CU_shop")));
}

TEST(Pipe, WaitsAndReadsAreBoundedOrCancelled) {
    Sandbox box;
    {
        // Cancel wakes a wait for a connection from another thread: sent only
        // once the wait sleeps in the kernel, as a sticky cancel sent earlier
        // would end the call before it ever waited.
        std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_wait"));
        ASSERT_TRUE(server);
        OneConnection serve(*server);
        EXPECT_TRUE(WaitFor([&] { return serve.threadId && BlockedInPoll(serve.threadId); }, 5000))
            << "the wait never slept";
        EXPECT_FALSE(serve.done);
        server->Cancel();
        bool woken = WaitFor([&] { return serve.done.load(); }, 5000);
        if (!woken)  // let the thread go, so that the test ends
            (void)PipeClient::Open(PipePath("CU_wait"));
        serve.Join();
        EXPECT_TRUE(woken) << "a blocked wait for a connection never saw the cancel";
        EXPECT_FALSE(serve.connected);
    }
    {
        // A client that connects and never writes holds the read no longer than
        // its limit...
        std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_mute"));
        std::unique_ptr<PipeClient> mute = PipeClient::Open(PipePath("CU_mute"));
        ASSERT_TRUE(server && mute);
        ASSERT_TRUE(server->WaitForConnection());
        std::string bytes;
        long long start = MonotonicMs();
        EXPECT_FALSE(server->Read(bytes, 10240, 200));
        long long spent = MonotonicMs() - start;
        EXPECT_GE(spent, 190);
        EXPECT_LT(spent, 3000);
        // ...and an unlimited read ends when it is cancelled while it sleeps.
        std::atomic<long> readerId{0};
        std::atomic<bool> readEnded{false};
        bool readResult = true;
        std::thread reader([&] {
            readerId = CurrentThreadId();
            readResult = server->Read(bytes, 10240, -1);
            readEnded = true;
        });
        EXPECT_TRUE(WaitFor([&] { return readerId && BlockedInPoll(readerId); }, 5000))
            << "the read never slept";
        server->Cancel();
        bool woken = WaitFor([&] { return readEnded.load(); }, 5000);
        if (!woken)  // let the thread go, so that the test ends
            (void)mute->Write("x");
        reader.join();
        EXPECT_TRUE(woken) << "a blocked read never saw the cancel";
        EXPECT_FALSE(readResult);
    }
    {
        // A client that closes without writing makes the read fail.
        std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_quiet"));
        ASSERT_TRUE(server);
        ASSERT_TRUE(PipeClient::Open(PipePath("CU_quiet")));
        ASSERT_TRUE(server->WaitForConnection());
        std::string bytes = "old";
        EXPECT_FALSE(server->Read(bytes, 10240, 2000));
        EXPECT_EQ(bytes, "");
    }
}

TEST(Pipe, ReadTakesAtMostItsLimit) {
    Sandbox box;
    std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_big"));
    std::unique_ptr<PipeClient> client = PipeClient::Open(PipePath("CU_big"));
    ASSERT_TRUE(server && client);
    std::string big(12000, 'x');
    big[10239] = 'y';
    // A Windows pipe without buffers holds no bytes of its own: the write
    // waits for the reader, and what the reader leaves keeps it from ending
    // (it gives up after about a second). A socket takes all of it at once.
    std::atomic<bool> written{false};
    std::thread writer([&] { written = client->Write(big); });
    ASSERT_TRUE(server->WaitForConnection());
    std::string bytes;
    bool read = server->Read(bytes, 10240, 2000);
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(bytes.size(), 10240u);
    EXPECT_EQ(bytes.back(), 'y');
    EXPECT_TRUE(written || OnWindows());
}

TEST(Pipe, NamesStayInsideTheRuntimeFolder) {
    if (OnWindows())
        GTEST_SKIP() << "a Windows pipe is the system's own object, with no folder to leave";
    Sandbox box;
    const std::string folder = PipeFolder() + "/";
    const std::wstring names[] = {
        L"a/b",
        L"..",
        L"../../../tmp/x",
        L"./.",
        L"a\\b",
        std::wstring(L"nul\0inside", 10),
        std::wstring(10000, L'n'),
        std::wstring(10000, L'n') + L"2",
        L"\u00e9\u4e2d/..",
    };
    for (const std::wstring& name : names) {
        std::string socket = platform::PipeSocketPath(PipePath(name));
        ASSERT_EQ(socket.compare(0, folder.size(), folder), 0) << socket;
        std::string file = socket.substr(folder.size());
        EXPECT_EQ(file.find('/'), std::string::npos) << socket;
        EXPECT_NE(file[0], '.') << socket;
        EXPECT_LE(file.size(), 80u);

        std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath(name));
        ASSERT_TRUE(server) << socket;
        OneConnection serve(*server);
        EXPECT_TRUE(CallPipeOnce(PipePath(name), "hello", 1000));
        serve.Join();
        EXPECT_EQ(serve.bytes, "hello");
    }
    // Names that differ map to different sockets, however they are escaped or
    // shortened.
    EXPECT_NE(platform::PipeSocketPath(PipePath(names[6])),
              platform::PipeSocketPath(PipePath(names[7])));
    EXPECT_NE(platform::PipeSocketPath(PipePath("a/b")),
              platform::PipeSocketPath(PipePath("a%2Fb")));
}

TEST(Pipe, OnlyPipePathsWithANameArePipes) {
    Sandbox box;
    for (const wchar_t* bad :
         {L"", L"\\\\.\\Pipe\\", L"C:\\Temp\\x", L"\\\\.\\Pipes\\x", L"LU_x"}) {
        EXPECT_FALSE(PipeServer::Create(bad));
        EXPECT_FALSE(PipeClient::Open(bad));
        EXPECT_EQ(platform::PipeSocketPath(bad), "");
    }
    EXPECT_TRUE(PipeServer::Create(L"\\\\.\\PIPE\\upper"));  // the prefix in any case
}

// Runs a program as the user nobody, as the other user of these tests.
bool RunAsNobody(Child& child, const std::vector<std::string>& argv, const std::string& output) {
    std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups"};
    full.insert(full.end(), argv.begin(), argv.end());
    return child.Start(full, "/", output);
}

class OtherUser : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!IsSuperUser())
            GTEST_SKIP() << "needs root to run a peer as another user (never under wine)";
        if (!FileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv";
    }
};

TEST_F(OtherUser, ServerDropsTheirConnections) {
    Sandbox box;
    std::unique_ptr<PipeServer> server = PipeServer::Create(PipePath("CU_guarded"));
    ASSERT_TRUE(server);
    OneConnection serve(*server);
    // The runtime folder alone would keep the other user out; open a way to
    // the socket so that the server's own check is what stands.
    std::string socket = platform::PipeSocketPath(PipePath("CU_guarded"));
    std::string peer = box.InstallProgram("peer-socket", "bin", "peer-socket");
    const std::string dirs[] = {box.Root(), box.Path("run"), box.Path("run/kvt"), PipeFolder(),
                                box.Path("bin")};
    for (const std::string& d : dirs)
        chmod(d.c_str(), 0711);
    chmod(socket.c_str(), 0666);
    Child intruder;
    std::string out = box.Path("bin/peer.out");
    ASSERT_TRUE(RunAsNobody(intruder, {peer, "connect", socket, "evil"}, out));
    ASSERT_TRUE(intruder.Wait(10000));
    for (const std::string& d : dirs)
        chmod(d.c_str(), 0700);
    // It got in as far as the socket and was closed on unheard.
    EXPECT_EQ(intruder.exitCode(), 0) << ReadFile(out);
    EXPECT_NE(ReadFile(out).find("eof"), std::string::npos) << ReadFile(out);
    EXPECT_FALSE(serve.done);

    ASSERT_TRUE(CallPipeOnce(PipePath("CU_guarded"), "good", 1000));
    serve.Join();
    EXPECT_EQ(serve.bytes, "good");
}

TEST_F(OtherUser, ClientSendsThemNothing) {
    Sandbox box;
    std::string peer = box.InstallProgram("peer-socket", "bin", "peer-socket");
    std::string drop = box.Path("drop");
    MakeFolders(drop);
    chmod(box.Root().c_str(), 0711);
    chmod(box.Path("bin").c_str(), 0711);
    chmod(drop.c_str(), 0777);
    Child impostor;
    std::string out = drop + "/peer.out";
    ASSERT_TRUE(RunAsNobody(impostor, {peer, "listen", drop + "/s", drop + "/got", "3000"}, out));
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(out).find("listening") != std::string::npos; }, 5000));
    // Its socket is put where the client pipe would be, as if planted there.
    std::string socket = platform::PipeSocketPath(PipePath("LU_launch.exe"));
    ASSERT_EQ(rename((drop + "/s").c_str(), socket.c_str()), 0);

    EXPECT_FALSE(PipeClient::Open(PipePath("LU_launch.exe")));
    EXPECT_FALSE(CallPipeOnce(PipePath("LU_launch.exe"), "secret", 1));
    ASSERT_TRUE(impostor.Wait(10000));
    EXPECT_EQ(impostor.exitCode(), 0);
    EXPECT_EQ(ReadFile(drop + "/got").find("secret"), std::string::npos) << ReadFile(drop + "/got");
}

}  // namespace
