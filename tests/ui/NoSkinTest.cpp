// A build whose skin archive lacks the updater's layouts, and a skin that is no
// archive at all: the window runner logs the cause and returns with nothing
// shown and nothing started.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/UpdaterApp.h"
#include "dui/UIlib.h"
#include "job/zipDownloader.h"
#include "platform/Resources.h"
#include "tests/support/gui/XSession.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/LogToFile.h"

TEST(UpdaterWindowRun, WithoutItsLayoutNothingShowsAndNothingStarts) {
    dui_test::XServer x;
    ASSERT_TRUE(x.Ok());
    // Set before any window code runs, so that a display opened by this process is the private
    // server's.
    setenv("DISPLAY", x.Display().c_str(), 1);
    testing_support::Sandbox box;

    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    // Static storage keeps the bytes valid for as long as the library may hold the pointer; sizeof
    // counts the terminating zero as well.
    static const char kNoArchive[] = "these bytes are no zip archive";
    const struct {
        bool archive;
        const char* line;
    } cases[] = {
        {true, "updater window not created: its layout cannot be built"},
        {false, "updater window not created: its skin archive cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = box.Path(c.archive ? "archive.log" : "no-archive.log");
        // Each case logs to its own file, so a line from the first cannot satisfy or spoil the
        // checks of the second. The unforced and the forced run of one case share that file.
        ui_test::LogToFile(file);
        if (c.archive)
            CPaintManagerUI::SetResourceZip(102);
        else
            CPaintManagerUI::SetResourceZip(kNoArchive, sizeof kNoArchive);
        for (int forced : {0, 1}) {
            ZipDwCfg cfg;
            cfg.packageUrl = "http://127.0.0.1:9/package.zip";
            cfg.forcedUpdate = forced;
            auto job = std::make_shared<ZipDownloader>(cfg);
            // Nobody presses a button here, so the call has to come back by itself.
            RunUpdaterWindow(nullptr, cfg, job);
            EXPECT_FALSE(job->Running());
            // The local pointer is the one owner left: a count of 2 would mean that a copy of the
            // job outlived the call.
            EXPECT_EQ(1, job.use_count()) << "the window let its reference go";
        }
        std::string text = ui_test::ReadLog(file);
        EXPECT_NE(std::string::npos, text.find(std::string("WindowRunner.cpp|ERROR : ") + c.line))
            << text;
        // Searched after both runs, so a download started by either one fails the case.
        EXPECT_EQ(std::string::npos, text.find("download thread start")) << text;
    }
    DuiSetLogSink(nullptr);
}
