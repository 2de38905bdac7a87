// The client library against real processes: the updater it starts reads the
// command line it built, the messages of the updater's own sender reach its
// callback, another user's process is never heard, the language it stores is
// the one the updater's configuration reader finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/kvtUtil.h"
#include "config/LogText.h"
#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "updater/client.h"
#include "util/TextConv.h"

using namespace testing_support;

namespace {

struct Received {
    std::mutex lock;
    std::vector<std::string> messages;
    static void Callback(void* context, const char* message, size_t length) {
        Received* self = static_cast<Received*>(context);
        std::lock_guard<std::mutex> g(self->lock);
        self->messages.emplace_back(message, length);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> g(lock);
        return messages;
    }
};

class ClientLibrary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        platform::InitProcessLocale();
        // The updater started here inherits this: under the sanitizers, the
        // font stack's own findings are not the updater's.
        const char* lsan = getenv("LSAN_OPTIONS");
        std::string options = std::string(lsan ? lsan : "") + " suppressions=" + SourceDir() +
                              "/tests/support/gui/lsan.supp";
        SetEnv("LSAN_OPTIONS", options);
    }
    Sandbox box;
};

std::string LogLine(const std::string& log, const std::string& start) {
    size_t at = log.find(start);
    if (at == std::string::npos)
        return std::string();
    at += start.size();
    return log.substr(at, log.find('\n', at) - at);
}

TEST_F(ClientLibrary, TheStartedUpdaterReadsTheLineAsBuilt) {
    std::string updater = box.InstallUpdater();
    updater_command c;
    updater_command_init(&c);
    c.url = "http://127.0.0.1:9/p.zip";
    c.md5 = "0123456789abcdef0123456789abcdef";
    c.page_call_param = "--page=home C:\\dir\\ x=y";
    c.release_notes = "  \xc2\xb7 one -md5=evil\n  \xc2\xb7 two \xff\xfe";
    // Both versions the same: the updater parses its line, logs it and ends
    // with nothing to do, before any window.
    c.current_version = "1.1 beta";
    c.new_version = "1.1 beta";
    c.extract_path = "a\"b";
    c.forced_update = 1;
    size_t length = 0;
    ASSERT_EQ(UPDATER_E_TOO_SMALL, updater_command_line(&c, nullptr, 0, &length));
    std::string line(length + 1, '\0');
    ASSERT_EQ(UPDATER_OK, updater_command_line(&c, &line[0], line.size(), &length));
    line.resize(length);

    long pid = 0;
    ASSERT_EQ(UPDATER_OK, updater_start(updater.c_str(), &c, &pid));
    int code = -1;
    ASSERT_EQ(UPDATER_OK, updater_wait(pid, 30000, &code));
    EXPECT_EQ(0, code);
    EXPECT_EQ(UPDATER_E_INVALID, updater_wait(pid, 0, &code)) << "collected once";

    std::vector<std::string> logs = box.LogFiles();
    ASSERT_EQ(1u, logs.size());
    std::string log = ReadFile(logs[0]);
    // The line is text in the user's code set; the log shows it in its own form.
    EXPECT_EQ(LogEscaped(WideToNative(NarrowToWide(line))), LogLine(log, "INFO : cmdline: "))
        << log;
    EXPECT_EQ(c.md5, LogLine(log, "INFO : zipMd5: "));
}

TEST_F(ClientLibrary, WaitTellsARunningProgramFromAnEndedOne) {
    std::string slow = box.InstallProgram("idle-program", "bin", "slow");
    updater_command c;
    updater_command_init(&c);
    long pid = 0;
    ASSERT_EQ(UPDATER_OK, updater_start(slow.c_str(), &c, &pid));
    int code = 0;
    EXPECT_EQ(UPDATER_E_TIMEOUT, updater_wait(pid, 0, &code));
    if (SessionOf(0) >= 0) {
        EXPECT_NE(SessionOf(0), SessionOf(pid)) << "a session of its own";
    }
    ASSERT_EQ(platform::KillResult::Killed, platform::KillProcess(static_cast<uint32_t>(pid)));
    EXPECT_EQ(UPDATER_OK, updater_wait(pid, 5000, &code));
    EXPECT_EQ(KilledExitCode(), code);
    EXPECT_EQ(UPDATER_E_SYSTEM, updater_start(box.Path("missing").c_str(), &c, &pid));
    EXPECT_EQ(UPDATER_E_INVALID, updater_start("", &c, &pid));
}

TEST_F(ClientLibrary, MessagesOfTheUpdatersSenderReachTheCallbackInOrder) {
    Received got;
    updater_client_pipe* pipe = nullptr;
    ASSERT_EQ(UPDATER_OK, updater_client_pipe_open("launch.exe", &Received::Callback, &got, &pipe));
    // The name is taken while served: a second instance of the client learns so.
    updater_client_pipe* second = nullptr;
    EXPECT_EQ(UPDATER_E_PIPE_BUSY,
              updater_client_pipe_open("launch.exe", &Received::Callback, &got, &second));
    EXPECT_EQ(nullptr, second);

    // A peer that connects and says nothing is no message, and blocks no other.
    std::unique_ptr<platform::PipeClient> silent;
    ASSERT_TRUE(WaitFor(
        [&] {
            return (silent = platform::PipeClient::Open(L"\\\\.\\Pipe\\LU_launch.exe")) != nullptr;
        },
        5000));
    silent.reset();
    for (const wchar_t* m : {L"msg1:0", L"msg1:1"}) {
        bool sent = false;
        WaitFor([&] { return sent = kvt::WritePipeBuf(L"LU_launch.exe", m); }, 5000);
        ASSERT_TRUE(sent);
        size_t want = m[5] == L'0' ? 1 : 2;
        ASSERT_TRUE(WaitFor([&] { return got.Get().size() == want; }, 5000));
    }
    EXPECT_EQ((std::vector<std::string>{UPDATER_MSG_NOT_UPDATED, UPDATER_MSG_INSTALLED}),
              got.Get());
    updater_client_pipe_close(pipe);

    // Closed: the name is free again, and nothing more is delivered.
    EXPECT_FALSE(kvt::WritePipeBuf(L"LU_launch.exe", L"msg1:1"));
    ASSERT_EQ(UPDATER_OK, updater_client_pipe_open("launch.exe", &Received::Callback, &got, &pipe));
    updater_client_pipe_close(pipe);
    EXPECT_EQ(2u, got.Get().size());
}

// A client that stops listening once it has heard the outcome.
struct CloseOnFirst {
    updater_client_pipe* pipe = nullptr;
    std::atomic<int> calls{0};
    static void Callback(void* context, const char*, size_t) {
        CloseOnFirst* self = static_cast<CloseOnFirst*>(context);
        if (self->calls++ == 0)
            updater_client_pipe_close(self->pipe);
    }
};

TEST_F(ClientLibrary, TheCallbackMayCloseThePipe) {
    CloseOnFirst c;
    ASSERT_EQ(UPDATER_OK,
              updater_client_pipe_open("launch.exe", &CloseOnFirst::Callback, &c, &c.pipe));
    bool sent = false;
    WaitFor([&] { return sent = kvt::WritePipeBuf(L"LU_launch.exe", L"msg1:1"); }, 5000);
    ASSERT_TRUE(sent);
    // The name comes free once the callback has returned, and nothing more is heard.
    updater_client_pipe* again = nullptr;
    Received got;
    ASSERT_TRUE(WaitFor(
        [&] {
            return updater_client_pipe_open("launch.exe", &Received::Callback, &got, &again) ==
                   UPDATER_OK;
        },
        5000));
    updater_client_pipe_close(again);
    EXPECT_EQ(1, c.calls.load());
}

TEST_F(ClientLibrary, APeerOfAnotherUserIsNeverHeard) {
    if (!IsSuperUser() || !FileExists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run a peer as another user (never under wine)";
    Received got;
    updater_client_pipe* pipe = nullptr;
    ASSERT_EQ(UPDATER_OK, updater_client_pipe_open("launch.exe", &Received::Callback, &got, &pipe));
    // The private folder alone would keep the other user out; open a way to the
    // socket so that the library's own check is what stands.
    std::string socket = platform::PipeSocketPath(L"\\\\.\\Pipe\\LU_launch.exe");
    std::string peer = box.InstallProgram("peer-socket", "bin", "peer-socket");
    std::string folder = socket.substr(0, socket.rfind('/'));
    const std::string dirs[] = {box.Root(), box.Path("run"), box.Path("run/kvt"), folder,
                                box.Path("bin")};
    for (const std::string& d : dirs)
        chmod(d.c_str(), 0711);
    chmod(socket.c_str(), 0666);
    Child intruder;
    std::string out = box.Path("bin/peer.out");
    ASSERT_TRUE(intruder.Start({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                "--clear-groups", peer, "connect", socket, "msg1:1"},
                               "/", out));
    ASSERT_TRUE(intruder.Wait(10000));
    for (const std::string& d : dirs)
        chmod(d.c_str(), 0700);
    EXPECT_EQ(0, intruder.exitCode()) << "it reached the socket: " << ReadFile(out);
    EXPECT_NE(std::string::npos, ReadFile(out).find("eof")) << ReadFile(out);

    ASSERT_TRUE(kvt::WritePipeBuf(L"LU_launch.exe", L"msg1:0"));
    ASSERT_TRUE(WaitFor([&] { return !got.Get().empty(); }, 5000));
    updater_client_pipe_close(pipe);
    EXPECT_EQ(std::vector<std::string>{"msg1:0"}, got.Get());
}

TEST_F(ClientLibrary, ARelaunchParameterReachesTheControlPipeInOneMessage) {
    EXPECT_EQ(UPDATER_E_NO_PIPE, updater_send_relaunch_parameter("shop", "--page=x", 50));
    std::unique_ptr<platform::PipeServer> server =
        platform::PipeServer::Create(L"\\\\.\\Pipe\\CU_shop");
    ASSERT_TRUE(server);
    const std::string text = "--page \"home\" \xff x=y";
    std::atomic<int> rc{1};
    std::thread sender([&] { rc = updater_send_relaunch_parameter("shop", text.c_str(), 5000); });
    ASSERT_TRUE(server->WaitForConnection());
    std::string bytes;
    ASSERT_TRUE(server->Read(bytes, 10240, 5000));
    sender.join();
    EXPECT_EQ(UPDATER_OK, rc.load());
    EXPECT_EQ(text, bytes);

    std::string tooLong(UPDATER_MAX_RELAUNCH_PARAMETER + 1, 'x');
    EXPECT_EQ(UPDATER_E_INVALID, updater_send_relaunch_parameter("shop", tooLong.c_str(), 0));
    EXPECT_EQ(UPDATER_E_INVALID, updater_send_relaunch_parameter("shop", "", 0));
    EXPECT_EQ(UPDATER_E_INVALID, updater_send_relaunch_parameter(nullptr, "x", 0));
}

TEST_F(ClientLibrary, TheLanguageStoredIsTheOneTheUpdaterReads) {
    std::string probe = box.InstallProgram("config-probe", "P/ver2/Updater", "config-probe");
    for (const char* prog : {"Client.exe", "my client", "caf\xc3\xa9.exe", "\xe4\xb8\xad.exe"}) {
        // The file holds UTF-8; the client names itself in its own code set,
        // and a name that code set cannot spell cannot reach the key.
        std::wstring wide;
        std::string spelled;
        if (!platform::ToWide(prog, platform::Codeset::Utf8, wide) ||
            !platform::FromWide(wide, platform::Codeset::Ansi, spelled))
            continue;
        WriteFile(box.Path("P/ver2/Updater/ProductConfig.xml"),
                  std::string("<Product><ProgName>") + prog + "</ProgName></Product>\n");
        for (int lang = 0; lang <= 5; ++lang) {
            ASSERT_EQ(UPDATER_OK,
                      updater_set_language(spelled.c_str(), static_cast<updater_language>(lang)));
            RunResult r = RunProgram({probe}, 10000);
            EXPECT_NE(std::string::npos, r.output.find("language=" + std::to_string(lang) + "\n"))
                << prog << ": " << r.output;
        }
    }
    EXPECT_EQ(UPDATER_E_INVALID, updater_set_language("Client.exe", updater_language(6)));
    EXPECT_EQ(UPDATER_E_INVALID, updater_set_language(".exe", UPDATER_LANGUAGE_EN_US));
}

}  // namespace
