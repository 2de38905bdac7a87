// The real start-up given hostile input that means the same on every system:
// a package too large for any disk, an output that is closed, that nobody
// reads or whose reader has gone, and outside text that tries to forge log
// lines. (Sockets, links, FIFOs and accounts are HostileStartTest's, on POSIX.)
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "platform/Pipe.h"
#include "tests/app/HostileChecks.h"
#include "tests/support/FaultServer.h"
#include "tests/support/JobFixture.h"

using namespace testing_support;

namespace {

TEST(HostileStart, PackageLargerThanTheDiskEndsTheRunWithNothingWritten) {
    JobFixture f;
    f.StartPipeHost();
    WriteFile(f.box.Path("www/package.zip"), "small");
    FaultServer server(f.box.Path("www"), f.box.Path("fault"));
    ASSERT_TRUE(server.Start());
    // 2^62 bytes announced: no disk here holds twice that. The run appends its
    // own query piece, which the last parameter takes up.
    const std::string url = server.Url("package.zip?headlength=4611686018427387904&t=");
    ASSERT_TRUE(f.StartUpdater({"-url=" + url, "-md5=00", "-version_info=1,2"}));
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(30000), 0);
    EXPECT_EQ(f.Events().back(), "error -9") << f.Output();
    EXPECT_TRUE(
        Contains(f.Log(), "|INFO : not enough disk space. need: 9223372036854775808  free: "))
        << f.Log();
    for (const std::string& request : server.Requests())
        EXPECT_EQ(request.rfind("HEAD ", 0), 0u) << request;
    for (const char* file : {"update.td", "update.td0", "update.td3", "update.zip"})
        EXPECT_FALSE(FileExists(f.box.Path(std::string("P/ver2/Updater/") + file))) << file;
    ExpectFailedRunReported(f);
}

// Standard output that is closed, that nobody reads (a pipe filled to the
// brim) or whose reader has gone: the updater's lines there are a courtesy
// copy, and the run still goes to its end with its log written.
TEST(HostileStart, ClosedUnreadOrBrokenOutputDoesNotStopTheUpdater) {
    for (const std::string kind : {"closed", "broken", "full"}) {
        SCOPED_TRACE(kind);
        Sandbox s;
        const std::string exe = s.InstallUpdater();
        std::unique_ptr<UnreadPipe> pipe;
        ChildStreams streams;
        if (kind == "closed") {
            streams.out = kClosedStream;  // and the error stream with it
        } else {
            pipe = std::make_unique<UnreadPipe>(kind == "broken" ? UnreadPipe::Kind::Broken
                                                                 : UnreadPipe::Kind::Full);
            ASSERT_GE(pipe->writeEnd(), 0);
            streams.out = pipe->writeEnd();
        }
        Child updater;
        // Release notes longer than the pipe holds, on the command line's log line.
        ASSERT_TRUE(
            updater.Start({exe, "-version_info=1,1", "-ReleaseNotes=" + std::string(20000, 'n')},
                          std::string(), std::string(), {}, streams));
        ASSERT_TRUE(updater.Wait(20000));
        EXPECT_EQ(updater.exitCode(), 0);
        ASSERT_EQ(s.LogFiles("shop").size(), 1u);
        EXPECT_TRUE(Contains(ReadFile(s.LogFiles("shop")[0]), "|INFO : prompt_no_update: 0"));
    }
}

// Every line of a log file is one of ours: the layout, from its first byte.
void ExpectOnlyOurLines(const std::string& log) {
    std::regex layout(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|[A-Za-z_.]+\|\d+\|[A-Z]+ : .*$)");
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        EXPECT_TRUE(std::regex_match(line, layout)) << line;
}

TEST(HostileStart, OutsideTextCannotForgeALogLine) {
    JobFixture f;
    f.StartPipeHost();
    const std::string forged = "2026-01-01 00:00:00,000|zipDownloader.cpp|1|INFO : install success";
    ASSERT_TRUE(f.StartUpdater({"-url=" + ClosedUrl(), "-md5=00\n" + forged,
                                "-pagecallparam=\x1b[2Jcleared", "-version_info=1,2"}));
    ASSERT_TRUE(WaitFor(
        [&] { return !f.Events().empty() && f.Events().back().rfind("error", 0) == 0; }, 20000))
        << f.Output();
    // Bytes that are no UTF-8 (a stray byte, a C1 control) come along too,
    // sent from here: a helper's command line could not carry them on Windows.
    EXPECT_TRUE(platform::CallPipeOnce(L"\\\\.\\Pipe\\CU_shop",
                                       "page=1\r\n" + forged + "\xff\xc2\x9b", 5000));
    ASSERT_TRUE(WaitFor([&] { return Contains(f.Log(), "read pipe buffer: "); }, 5000));
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(20000), 0);

    const std::string log = f.Log();
    ExpectOnlyOurLines(log);
    EXPECT_FALSE(Contains(log, "\ninstall success")) << log;
    EXPECT_TRUE(
        Contains(log, "|INFO : read pipe buffer: page=1\\r\\n" + forged + "\\xff\\xc2\\x9b\n"))
        << log;
    EXPECT_TRUE(Contains(log, "|INFO : zipMd5: 00\\n" + forged + "\n")) << log;
    EXPECT_TRUE(Contains(log, " -pagecallparam=\\x1b[2Jcleared ")) << log;
}

}  // namespace
