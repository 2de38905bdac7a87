// A build whose skin archive lacks the updater's layouts: the window runner
// logs it and returns with nothing shown and nothing started.
#include <gtest/gtest.h>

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
    setenv("DISPLAY", x.Display().c_str(), 1);
    testing_support::Sandbox box;
    const std::string file = box.Path("run.log");
    ui_test::LogToFile(file);

    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourceZip(102);
    for (int forced : {0, 1}) {
        ZipDwCfg cfg;
        cfg.packageUrl = "http://127.0.0.1:9/package.zip";
        cfg.forcedUpdate = forced;
        auto job = std::make_shared<ZipDownloader>(cfg);
        RunUpdaterWindow(nullptr, cfg, job);
        EXPECT_FALSE(job->Running());
        EXPECT_EQ(1, job.use_count()) << "the window let its reference go";
    }
    std::string text = ui_test::ReadLog(file);
    EXPECT_NE(std::string::npos,
              text.find("WindowRunner.cpp|ERROR : updater window not created: its skin cannot be "
                        "loaded"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("download thread start")) << text;
    DuiSetLogSink(nullptr);
}
