// The job's failure path, driven through the real start-up with the job
// driver: the client and the window are told, a retry runs again, a stop ends
// the run with its own code.
#include <gtest/gtest.h>

#include "tests/support/FaultServer.h"
#include "tests/support/JobFixture.h"

using namespace testing_support;

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(JobFailure, TellsTheClientAndTheWindowAndARetryRunsAgain) {
    JobFixture f;
    f.StartPipeHost();
    ASSERT_TRUE(
        f.StartUpdater({"-url=" + ClosedUrl(), "-version_info=1.0,1.1"}, {"JOB_DRIVER_RETRIES=1"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 4; }, 20000)) << f.Output();
    EXPECT_EQ(f.Events(),
              (std::vector<std::string>{"started 0", "error -1", "started 1", "error -1"}));
    ASSERT_TRUE(WaitFor([&] { return f.PipeMessages().size() >= 2; }, 5000));
    EXPECT_EQ(f.PipeMessages(), (std::vector<std::string>{"msg1:0", "msg1:0"}));
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
    std::string log = f.Log();
    EXPECT_EQ(Count(log, "|Downloader.cpp|"), 2u) << log;
    EXPECT_EQ(Count(log, "INFO : download thread start"), 2u);
    EXPECT_EQ(Count(log, "|workThread.cpp|"), 2u);
    EXPECT_EQ(Count(log, "INFO : downdload thread finish"), 2u);
}

TEST(JobFailure, UserStopGivesMinusSevenAndTellsTheClient) {
    JobFixture f;
    f.StartPipeHost();
    MakeFolders(f.box.Path("www"));
    WriteFile(f.box.Path("www/slow.zip"), std::string(1 << 20, 's'));
    FaultServer server(f.box.Path("www"), f.box.Path("fault"));
    ASSERT_TRUE(server.Start());
    // The updater appends "?<time>" to the URL: the last parameter takes it.
    ASSERT_TRUE(f.StartUpdater(
        {"-url=" + server.Url("slow.zip?trickle=1000:50&t="), "-md5=00", "-version_info=1.0,1.1"},
        {"JOB_DRIVER_STOP_MS=1500"}));
    ASSERT_TRUE(WaitFor([&] { return f.Events().size() >= 3; }, 20000)) << f.Output();
    EXPECT_EQ(f.Events(), (std::vector<std::string>{"started 0", "stop asked", "error -7"}));
    ASSERT_TRUE(WaitFor([&] { return f.PipeMessages().size() == 1; }, 5000));
    EXPECT_EQ(f.PipeMessages()[0], "msg1:0");
    f.OpenGate();
    EXPECT_EQ(f.WaitUpdater(15000), 0);
    EXPECT_NE(f.Log().find("INFO : stop download avtive by user\n"), std::string::npos);
}

}  // namespace
