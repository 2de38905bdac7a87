// The updater window in this process, on a private X server with the product's
// skin: what its steps do to the controls, and the failure code's trip from a
// worker thread to the window's thread.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "dui/UIlib.h"
#include "job/zipDownloader.h"
#include "platform/Resources.h"
#include "tests/support/gui/XSession.h"
#include "tests/support/Sandbox.h"
#include "tests/ui/LogToFile.h"
#include "ui/UpdaterWnd.h"

namespace {

// GTK keeps the display it first opened: one X server for the whole program.
dui_test::XServer& Server() {
    static dui_test::XServer server;
    return server;
}

class UpdaterWnd : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Server().Ok());
        setenv("DISPLAY", Server().Display().c_str(), 1);
        logFile = box.Path("run.log");
        ui_test::LogToFile(logFile);
        CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
        CPaintManagerUI::SetResourceZip(102);
        cfg.newVersion = L"2.0";
        cfg.releaseNoteLines = {L"first", L"second"};
    }
    void TearDown() override { DuiSetLogSink(nullptr); }

    template <class T>
    T* Control(CUpdaterWnd& w, const wchar_t* name) {
        return dynamic_cast<T*>(w.m_PaintManager.FindControl(name));
    }
    // Runs the window's thread until the predicate holds.
    bool Pump(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(10000);
        }
        return done();
    }
    std::string Log() { return ui_test::ReadLog(logFile); }

    testing_support::Sandbox box;
    std::string logFile;
    ZipDwCfg cfg;
};

TEST_F(UpdaterWnd, StartsOnTheConfirmPageWithTheNotesInBothLists) {
    cfg.forcedUpdate = 1;
    CUpdaterWnd w(nullptr, cfg, nullptr);
    ASSERT_NE(nullptr, w.GetHWND());
    EXPECT_EQ(0, Control<CTabLayoutUI>(w, L"updaterTab")->GetCurSel());
    EXPECT_FALSE(Control<CControlUI>(w, L"closeButton")->IsVisible());
    EXPECT_FALSE(Control<CControlUI>(w, L"cancelButton")->IsVisible());
    RECT pad = Control<CControlUI>(w, L"updateButton")->GetPadding();
    EXPECT_EQ(180, pad.left);
    EXPECT_EQ(18, pad.top);
    for (const wchar_t* name : {L"up_notesContent", L"fp_notesContent"}) {
        CListUI* list = Control<CListUI>(w, name);
        ASSERT_NE(nullptr, list);
        ASSERT_EQ(2, list->GetCount()) << "one element per line";
        auto* first = dynamic_cast<CListTextElementUI*>(list->GetItemAt(0));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(L"first", first->GetText(0).str());
        EXPECT_FALSE(first->IsEnabled());
        EXPECT_EQ(20, first->GetFixedHeight());
    }
    for (const wchar_t* name : {L"up_versionNumber", L"dp_versionNumber", L"fp_versionNumber"})
        EXPECT_EQ(L"2.0", Control<CControlUI>(w, name)->GetText().str());
    EXPECT_NE(std::string::npos, Log().find("UpdaterWnd.cpp|INFO : language: 0\n"));
}

TEST_F(UpdaterWnd, ProgressShowsAtMost98AndMovesTheLabel) {
    CUpdaterWnd w(nullptr, cfg, nullptr);
    ASSERT_NE(nullptr, w.GetHWND());
    struct Case {
        unsigned percent;
        int shown;
        int left;  // (432 - 12) / 100 * shown, truncated
    } cases[] = {{0, 0, 0},     {50, 50, 210},  {98, 98, 411},
                 {99, 98, 411}, {100, 98, 411}, {4000000000u, 98, 411}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        w.ShowProgress(c.percent);
        EXPECT_EQ(c.shown, Control<CProgressUI>(w, L"downloadProgress")->GetValue());
        CControlUI* label = Control<CControlUI>(w, L"downloadPercent");
        EXPECT_EQ(L"\u4e0b\u8f7d" + std::to_wstring(c.shown) + L"%", label->GetText().str());
        EXPECT_EQ(c.left, label->GetPadding().left);
    }
    EXPECT_EQ(0, Control<CTabLayoutUI>(w, L"updaterTab")->GetCurSel()) << "no job, no finish";
}

// The job calls from its worker; the window's controls change on its own
// thread, and the log line names the code, -8 included.
TEST_F(UpdaterWnd, FailureCodeFromAWorkerShowsTheFailureOnTheWindowsThread) {
    cfg.forcedUpdate = 1;
    CUpdaterWnd w(nullptr, cfg, nullptr);
    ASSERT_NE(nullptr, w.GetHWND());
    std::thread worker([&w] { w.ErrorNotify(-8); });
    worker.join();
    CControlUI* retry = Control<CControlUI>(w, L"retryButton");
    EXPECT_FALSE(retry->IsVisible()) << "nothing changes off the window's thread";
    ASSERT_TRUE(Pump([&] { return retry->IsVisible(); }));
    EXPECT_TRUE(Control<CControlUI>(w, L"closeButton")->IsVisible()) << "back, even when forced";
    EXPECT_TRUE(Control<CControlUI>(w, L"dp_tipFailed")->IsVisible());
    EXPECT_FALSE(Control<CControlUI>(w, L"dp_tipDownload")->IsVisible());
    EXPECT_FALSE(Control<CControlUI>(w, L"downloadProgress")->IsVisible());
    EXPECT_FALSE(Control<CControlUI>(w, L"downloadPercent")->IsVisible());
    EXPECT_NE(std::string::npos,
              Log().find("UpdaterWnd.cpp|INFO : download err, code: -8 strerr: rename update file "
                         "failed.\n"));
}

// A window that goes while its job still runs: the job's later failure finds
// no window (the callbacks were dropped, the posted code is discarded).
TEST_F(UpdaterWnd, AJobOutlivingItsWindowReachesNothing) {
    cfg.packageUrl = "http://127.0.0.1:9/package.zip";
    auto job = std::make_shared<ZipDownloader>(cfg);
    {
        CUpdaterWnd w(nullptr, cfg, job);
        ASSERT_NE(nullptr, w.GetHWND());
        TNotifyUI click;
        click.sType = L"click";
        click.pSender = Control<CControlUI>(w, L"updateButton");
        w.Notify(click);
        EXPECT_EQ(1, Control<CTabLayoutUI>(w, L"updaterTab")->GetCurSel());
    }
    EXPECT_TRUE(Pump([&] { return !job->Running(); }));
    Pump([] { return false; });  // anything posted runs now, or is dropped
    EXPECT_NE(std::string::npos, Log().find("download thread start"));
}

}  // namespace
