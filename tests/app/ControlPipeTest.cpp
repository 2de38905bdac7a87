// The control pipe, driven through the real start-up with the job driver; no
// package server is needed for these.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/Pipe.h"
#include "platform/Text.h"
#include "tests/support/JobFixture.h"

using namespace testing_support;

namespace {

const std::wstring kControlPipe = L"\\\\.\\Pipe\\CU_shop";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// A cache name outside ASCII that the user's code set can spell, as the
// configuration reader hands its values in that code set: Chinese, or where
// the code page has none (1252 under wine), a Latin letter with an accent.
std::string CacheNameOutsideAscii() {
    for (const char* name : {"商店", "caf\xc3\xa9"}) {
        std::wstring wide;
        std::string spelled;
        if (platform::ToWide(name, platform::Codeset::Utf8, wide) &&
            platform::FromWide(wide, platform::Codeset::Ansi, spelled))
            return name;
    }
    return std::string();
}

TEST(ControlPipe, ServedUnderItsCacheNameOutsideAscii) {
    JobFixture f("", CacheNameOutsideAscii());
    ASSERT_TRUE(f.StartUpdater({"-url=" + ClosedUrl(), "-version_info=1.0,1.1"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 2; }, 20000)) << f.Output();
    // The client finds it by the name it knows: "\\.\Pipe\CU_" and that name.
    EXPECT_EQ(f.SendControl("page=home"), 0);
    EXPECT_TRUE(WaitFor(
        [&] { return f.Log().find("INFO : read pipe buffer: page=home\n") != std::string::npos; },
        5000))
        << f.Log();
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
}

TEST(ControlPipe, MessagesAreLoggedUpToTheirFirstZeroByte) {
    JobFixture f;
    ASSERT_TRUE(f.StartUpdater({"-url=" + ClosedUrl(), "-version_info=1.0,1.1"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 2; }, 20000)) << f.Output();

    EXPECT_EQ(f.SendControl("page=home"), 0);
    ASSERT_TRUE(WaitFor(
        [&] { return f.Log().find("INFO : read pipe buffer: page=home\n") != std::string::npos; },
        5000))
        << f.Log();
    ASSERT_TRUE(platform::CallPipeOnce(kControlPipe, std::string("cut\0here", 8), 3000));
    ASSERT_TRUE(WaitFor(
        [&] { return f.Log().find("INFO : read pipe buffer: cut\n") != std::string::npos; }, 5000));
    {
        // Connect and close without a word: nothing is logged, the pipe is offered anew.
        std::unique_ptr<platform::PipeClient> silent;
        ASSERT_TRUE(WaitFor(
            [&] { return (silent = platform::PipeClient::Open(kControlPipe)) != nullptr; }, 3000));
    }
    // The server reads once and closes, so the sender of 1 MB sees the pipe break.
    std::string big(1 << 20, 'b');
    (void)platform::CallPipeOnce(kControlPipe, big, 3000);
    ASSERT_TRUE(
        WaitFor([&] { return f.Log().find("read pipe buffer: bbb") != std::string::npos; }, 5000));
    EXPECT_EQ(f.SendControl("after"), 0);
    ASSERT_TRUE(WaitFor(
        [&] { return f.Log().find("INFO : read pipe buffer: after\n") != std::string::npos; },
        5000));

    std::string log = f.Log();
    size_t bigLine = log.find("read pipe buffer: bbb");
    ASSERT_NE(bigLine, std::string::npos);
    size_t end = log.find('\n', bigLine);
    EXPECT_LE(end - bigLine - 18, 10240u) << "one read takes at most 10240 bytes";
    EXPECT_EQ(Count(log, "read pipe buffer: "), 4u) << "the silent peer is not logged";

    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
}

TEST(ControlPipe, SilentPeerDoesNotHoldShutdown) {
    JobFixture f;
    ASSERT_TRUE(f.StartUpdater({"-url=" + ClosedUrl(), "-version_info=1.0,1.1"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 2; }, 20000));
    std::unique_ptr<platform::PipeClient> silent;
    ASSERT_TRUE(WaitFor(
        [&] { return (silent = platform::PipeClient::Open(kControlPipe)) != nullptr; }, 3000));
    auto start = std::chrono::steady_clock::now();
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(seconds, 10) << "shutdown must not wait for the silent peer";
}

TEST(ControlPipe, ManyConnectionsInARowChangeNothingButTheText) {
    JobFixture f;
    f.StartPipeHost();
    ASSERT_TRUE(f.StartUpdater({"-url=" + ClosedUrl(), "-version_info=1.0,1.1"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 2; }, 20000));
    int sent = 0;
    for (int i = 0; i < 1000; ++i) {
        if (platform::CallPipeOnce(kControlPipe, "n" + std::to_string(i), 2000))
            ++sent;
    }
    EXPECT_EQ(sent, 1000);
    ASSERT_TRUE(WaitFor(
        [&] { return f.Log().find("read pipe buffer: n999\n") != std::string::npos; }, 10000));
    EXPECT_EQ(Count(f.Log(), "read pipe buffer: n"), 1000u) << "none is lost between two instances";
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
    EXPECT_EQ(f.WaitPipeMessages(1), std::vector<std::string>{"msg1:0"});
}

}  // namespace
