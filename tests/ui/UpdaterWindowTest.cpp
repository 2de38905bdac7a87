// The whole update in the real updater's window on a private X server: input
// by xdotool at the places the skin's layouts give, outcomes read from the log,
// the client pipe, the install folder and the relaunched launcher. The same
// scenarios run against the Windows updater under wine (WindowsUpdater.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gui/UpdaterRun.h"

using namespace testing_support;
using namespace ui_test;

namespace {

const char kWnd[] = "kvt_updater_wnd_class_name";
const char kBox[] = "kvt_updater_tips_wnd_class_name";

// The window's pages as the layout draws them, with the places to press.
struct Pages {
    explicit Pages(int language, bool forced = false)
        : confirm(SkinFile(L"UpdaterWnd", language)),
          download(SkinFile(L"UpdaterWnd", language)),
          failed(SkinFile(L"UpdaterWnd", language)),
          finish(SkinFile(L"UpdaterWnd", language)),
          box(SkinFile(L"TipsBoxWnd", language)) {
        if (forced) {
            confirm.Apply([](CPaintManagerUI& pm) {
                pm.FindControl(L"closeButton")->SetVisible(false);
                pm.FindControl(L"cancelButton")->SetVisible(false);
                pm.FindControl(L"updateButton")->SetPadding(180, 18, 0, 0);
            });
        }
        download.Apply([](CPaintManagerUI& pm) { SelectPage(pm, 1); });
        failed.Apply([](CPaintManagerUI& pm) {
            SelectPage(pm, 1);
            pm.FindControl(L"dp_tipDownload")->SetVisible(false);
            pm.FindControl(L"dp_tipFailed")->SetVisible(true);
            pm.FindControl(L"downloadProgress")->SetVisible(false);
            pm.FindControl(L"downloadPercent")->SetVisible(false);
            pm.FindControl(L"retryButton")->SetVisible(true);
        });
        finish.Apply([](CPaintManagerUI& pm) { SelectPage(pm, 2); });
    }
    bool Ok() const { return confirm.Ok() && box.Ok(); }

    SkinLayout confirm, download, failed, finish, box;
};

// Waits until the window shows that control as the layout draws it.
bool Shows(const UpdaterRun& run, unsigned long xid, const SkinLayout& page, const wchar_t* name,
           int timeoutMs = 8000) {
    return run.WaitForLook(xid, page, page.Pos(name), timeoutMs);
}

using Msgs = std::vector<std::string>;

// The pipe host writes down what it got a moment after the sender is done.
Msgs PipeSoon(const UpdaterRun& run, const Msgs& want) {
    WaitFor([&] { return run.PipeMessages() == want; }, 3000);
    return run.PipeMessages();
}

std::vector<std::string> Args(UpdaterRun& run, const std::string& md5,
                              const std::string& options = "",
                              const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"-url=" + run.Url(options), "-md5=" + md5,
                                  "-version_info=1.0,2.0", "-pagecallparam=--from-update",
                                  "-ReleaseNotes=First note\nSecond note"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A package small enough to arrive at once, or large enough (with a trickle)
// to keep a download open while the test acts.
const std::vector<std::pair<std::string, std::string>> kSmall = {{"data/file.txt", "v2"}};
std::vector<std::pair<std::string, std::string>> Large() {
    std::string noise;
    uint32_t v = 12345;
    for (int i = 0; i < 200000; ++i) {
        v = v * 1103515245u + 12345u;
        noise += static_cast<char>(v >> 24);
    }
    return {{"data/file.txt", "v2"}, {"data/big.bin", noise}};
}
const char kSlow[] = "trickle=2000:100";  // 20 KB/s per section: 2.5 s in all

TEST(UpdaterWindow, NonForcedInstallRunsToTheEndWithoutExtracting) {
    UpdaterRun run(1);
    Pages pages(1);
    ASSERT_TRUE(pages.Ok());
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    run.StartClient();
    ASSERT_TRUE(run.Start(Args(run, md5)));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    EXPECT_EQ(0u, run.TransientFor(wnd)) << "no client window: no owner";
    EXPECT_FALSE(run.HasWmState(wnd, "_NET_WM_STATE_MODAL")) << "not forced: not modal";
    // Centred on the 1280x1024 screen.
    EXPECT_EQ(380, run.Origin(wnd).x);
    EXPECT_EQ(327, run.Origin(wnd).y);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton"));
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"restartButton")));
    EXPECT_EQ(0, run.Wait());
    std::string log = run.Log();
    EXPECT_NE(std::string::npos, log.find("INFO : language: 1\n"));
    EXPECT_NE(std::string::npos, log.find("INFO : begin to install\n"));
    EXPECT_FALSE(FileExists(run.box.Path("P/data/file.txt"))) << "not forced: nothing extracted";
    EXPECT_TRUE(run.PipeMessages().empty());
    EXPECT_FALSE(run.client.Running()) << "the client was stopped";
    ASSERT_TRUE(WaitFor([&] { return run.Relaunch().recorded; }, 5000));
    EXPECT_EQ(std::vector<std::string>{"--from-update"}, run.Relaunch().args);
}

TEST(UpdaterWindow, ForcedInstallOverTheClientsWindowExtractsAndTellsTheClient) {
    UpdaterRun run(1);
    Pages pages(1, true);
    ASSERT_TRUE(pages.Ok());
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    run.StartClient();
    unsigned long owner = run.StartOwner();
    ASSERT_NE(0u, owner);
    ASSERT_TRUE(run.Start(Args(run, md5, "", {"-forcedupdate=1"})));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    EXPECT_EQ(owner, run.TransientFor(wnd));
    // The client's window takes no input while the forced window is up.
    EXPECT_TRUE(WaitFor([&] { return run.BlocksOwner(wnd); }, 5000));
    // Centred over the client's window (800x600 at 200,150).
    EXPECT_EQ(340, run.Origin(wnd).x);
    EXPECT_EQ(265, run.Origin(wnd).y);
    // The one button sits in the middle; neither close nor cancel is there.
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    Pages plain(1);
    POINT cancel = plain.confirm.Edge(L"cancelButton");
    dui_test::Picture pic;
    ASSERT_TRUE(run.Grab(wnd, pic));
    EXPECT_NE(plain.confirm.ColourAt(cancel), pic.At(cancel.x, cancel.y));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton"));
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"restartButton")));
    EXPECT_EQ(0, run.Wait());
    EXPECT_FALSE(run.BlocksOwner(wnd)) << "the client's window takes input again";
    EXPECT_EQ("v2", ReadFile(run.box.Path("P/data/file.txt")));
    EXPECT_EQ(Msgs{"msg1:1"}, PipeSoon(run, {"msg1:1"}));
    ASSERT_TRUE(WaitFor([&] { return run.Relaunch().recorded; }, 5000));
    EXPECT_EQ(std::vector<std::string>{"--from-update"}, run.Relaunch().args);
}

// A client minimised to the tray has its window unmapped: it still owns the
// forced update's window.
TEST(UpdaterWindow, AClientInTheTrayStillOwnsTheWindow) {
    UpdaterRun run(1);
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    unsigned long owner = run.StartOwner(true);
    ASSERT_NE(0u, owner);
    ASSERT_TRUE(run.Start(Args(run, md5, "", {"-forcedupdate=1"})));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    EXPECT_EQ(owner, run.TransientFor(wnd));
    ASSERT_TRUE(run.Key(wnd, "Escape"));
    EXPECT_EQ(0, run.Wait());
    EXPECT_EQ(Msgs{"msg1:0"}, PipeSoon(run, {"msg1:0"}));
}

TEST(UpdaterWindow, CancelQuitsAndTellsNobody) {
    UpdaterRun run(1);
    Pages pages(1);
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    ASSERT_TRUE(run.Start(Args(run, md5)));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"cancelButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"cancelButton")));
    EXPECT_EQ(0, run.Wait());
    EXPECT_TRUE(run.PipeMessages().empty());
    EXPECT_FALSE(run.Relaunch().recorded);
    EXPECT_TRUE(run.server->Requests().empty()) << "nothing was downloaded";
}

// Starts a slow download from the confirm page and waits until all four
// sections are under way.
void StartDownloading(UpdaterRun& run, const Pages& pages, unsigned long& wnd,
                      const std::vector<std::string>& more = {}) {
    std::string md5 = run.Publish(Large());
    ASSERT_TRUE(run.Serve());
    ASSERT_TRUE(run.Start(Args(run, md5, kSlow, more)));
    wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(WaitFor([&] { return run.server->Requests().size() >= 5; }, 8000));
}

// Escape and Enter close the window at once during a download: one "msg1:0"
// from the window, nothing more from the job it leaves behind, and no box.
TEST(UpdaterWindow, EscapeOrEnterDuringADownloadEndsItWithOneMessage) {
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        UpdaterRun run(1);
        Pages pages(1);
        unsigned long wnd = 0;
        ASSERT_NO_FATAL_FAILURE(StartDownloading(run, pages, wnd));
        ASSERT_TRUE(run.Key(wnd, key));
        EXPECT_EQ(0, run.Wait());
        EXPECT_EQ(0u, run.WaitWindow(kBox, 0));
        EXPECT_EQ(Msgs{"msg1:0"}, PipeSoon(run, {"msg1:0"})) << run.Log();
        EXPECT_FALSE(run.Relaunch().recorded);
    }
}

// Another program destroying the window, or asking it to close, during a
// forced download is a close: the client hears "msg1:0", nothing is
// installed, and the updater ends instead of living on without a window.
TEST(UpdaterWindow, AWindowDestroyedOrClosedFromOutsideDuringADownloadIsAClose) {
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        UpdaterRun run(1);
        Pages pages(1, true);
        run.StartClient();
        unsigned long wnd = 0;
        ASSERT_NO_FATAL_FAILURE(StartDownloading(run, pages, wnd, {"-forcedupdate=1"}));
        ASSERT_TRUE(destroyed ? run.DestroyFromOutside(wnd) : run.CloseFromOutside(wnd));
        EXPECT_EQ(0, run.Wait()) << run.Log();
        EXPECT_EQ(Msgs{"msg1:0"}, PipeSoon(run, {"msg1:0"})) << run.Log();
        EXPECT_FALSE(FileExists(run.box.Path("P/data/file.txt")));
        EXPECT_FALSE(run.Relaunch().recorded);
        EXPECT_EQ(std::string::npos, ReadFile(run.outputFile).find("CRITICAL"))
            << ReadFile(run.outputFile);
    }
}

// The close button during a download pauses it and asks; continue (the
// button, the box's own close button, Enter, the box closed or destroyed by
// another program) resumes it, stop (the button, Escape) ends the update.
TEST(UpdaterWindow, CloseButtonDuringADownloadAsksFirst) {
    enum Outside { kNot, kClosed, kDestroyed };
    struct Case {
        const char* name;
        const wchar_t* button;  // in the box, or null for a key
        const char* key;        // or null for another program's doing
        Outside outside;
        bool stops;
    } cases[] = {{"continue", L"continueButton", nullptr, kNot, false},
                 {"box close", L"tipCloseButton", nullptr, kNot, false},
                 {"stop", L"stopButton", nullptr, kNot, true},
                 {"Escape", nullptr, "Escape", kNot, true},
                 {"Enter", nullptr, "Return", kNot, false},
                 {"closed from outside", nullptr, nullptr, kClosed, false},
                 {"destroyed from outside", nullptr, nullptr, kDestroyed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRun run(1);
        Pages pages(1);
        unsigned long wnd = 0;
        ASSERT_NO_FATAL_FAILURE(StartDownloading(run, pages, wnd));
        ASSERT_TRUE(run.Click(wnd, pages.download.Center(L"closeButton")));
        unsigned long box = run.WaitWindow(kBox);
        ASSERT_NE(0u, box);
        EXPECT_EQ(wnd, run.TransientFor(box));
        // Its owner is ours, and disabled while it shows: no modal state needed.
        EXPECT_FALSE(run.HasWmState(box, "_NET_WM_STATE_MODAL"));
        ASSERT_TRUE(Shows(run, box, pages.box, L"stopButton"));
        // Both windows carry the application icon in the sizes a desktop uses.
        // The box is created visible and gets its icon just after: it may be
        // on the screen a moment without one.
        EXPECT_EQ(run.ProductIconWidths(), run.IconWidths(wnd));
        WaitFor([&] { return run.IconWidths(box) == run.ProductIconWidths(); }, 5000);
        EXPECT_EQ(run.ProductIconWidths(), run.IconWidths(box));
        if (c.button) {
            ASSERT_TRUE(run.Click(box, pages.box.Center(c.button)));
        } else if (c.key) {
            ASSERT_TRUE(run.Key(box, c.key));
        } else if (c.outside == kClosed) {
            ASSERT_TRUE(run.CloseFromOutside(box));
        } else {
            ASSERT_TRUE(run.DestroyFromOutside(box));
        }
        ASSERT_TRUE(run.WindowGone(kBox));
        if (c.stops) {
            EXPECT_EQ(0, run.Wait()) << run.Log();
            // The stopped run tells the client once; the window said nothing.
            EXPECT_EQ(Msgs{"msg1:0"}, PipeSoon(run, {"msg1:0"}));
            EXPECT_NE(std::string::npos, run.Log().find("INFO : stop download avtive by user\n"));
        } else {
            ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton", 20000))
                << "the download went on to its end";
            ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"closeButton")));
            EXPECT_EQ(0, run.Wait()) << run.Log() << ReadFile(run.outputFile);
            EXPECT_TRUE(run.PipeMessages().empty());
        }
        EXPECT_FALSE(run.Relaunch().recorded);
    }
}

// A forced update whose first run finds no server: the failure page with the
// close button back; a retry hides it again and, once the server is up,
// installs.
TEST(UpdaterWindow, FailedDownloadThenRetryOnceTheServerIsThere) {
    UpdaterRun run(1);
    Pages pages(1, true);
    std::string md5 = run.Publish(kSmall);
    // A free port that nothing listens on yet.
    ASSERT_TRUE(run.Serve());
    int port = run.server->port();
    std::vector<std::string> args = Args(run, md5, "", {"-forcedupdate=1"});
    run.server->Stop();
    run.StartOwner();
    ASSERT_TRUE(run.Start(args));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.failed, L"retryButton"));
    EXPECT_TRUE(Shows(run, wnd, pages.failed, L"closeButton"));
    EXPECT_TRUE(
        run.WaitForLog("INFO : download err, code: -1 strerr: get update file length is zero\n"));
    EXPECT_EQ(Msgs{"msg1:0"}, PipeSoon(run, {"msg1:0"}));

    ASSERT_TRUE(run.Serve(port));
    ASSERT_TRUE(run.Click(wnd, pages.failed.Center(L"retryButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton"));
    // Forced again: the close button is gone from the finish page too.
    POINT close = pages.finish.Center(L"closeButton");
    dui_test::Picture pic;
    ASSERT_TRUE(run.Grab(wnd, pic));
    EXPECT_NE(pages.finish.ColourAt(close), pic.At(close.x, close.y));
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"restartButton")));
    EXPECT_EQ(0, run.Wait());
    EXPECT_EQ("v2", ReadFile(run.box.Path("P/data/file.txt")));
    EXPECT_EQ((Msgs{"msg1:0", "msg1:1"}), PipeSoon(run, {"msg1:0", "msg1:1"}));
}

}  // namespace

namespace {

const char* const kLanguageTags[] = {"zh", "en", "hk", "ja", "vi", "id"};
const char* const kCaptions[] = {"升级程序",
                                 "Update Program",
                                 "升級程式",
                                 "アップグレードプログラム",
                                 "Chương trình nâng cấp",
                                 "Upgrade program"};

class UpdaterWindowPages : public testing::TestWithParam<int> {};

// Every page and the box in every language, saved for people to look at: a
// first download that finds no server, a retry once the server is there, the
// close box during the download, continue, and the finish page.
TEST_P(UpdaterWindowPages, EachPageDrawsAndWorks) {
    const int language = GetParam();
    const std::string tag = kLanguageTags[language];
    Pages pages(language);
    ASSERT_TRUE(pages.Ok());
    UpdaterRun run(language);
    std::string md5 = run.Publish(Large());
    // A free port that nothing listens on yet.
    ASSERT_TRUE(run.Serve());
    const int port = run.server->port();
    std::vector<std::string> args = Args(run, md5, kSlow);
    run.server->Stop();
    ASSERT_TRUE(run.Start(args));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    EXPECT_EQ(kCaptions[language], run.Title(wnd));
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-confirm"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.failed, L"retryButton"));
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-failed"));

    ASSERT_TRUE(run.Serve(port));
    ASSERT_TRUE(run.Click(wnd, pages.failed.Center(L"retryButton")));
    // The notices look much alike, and the retry button is hot under the
    // pointer: the bar's coming back tells the pages apart (its end, which
    // stays empty until nearly the whole package is there).
    RECT barEnd = pages.download.Pos(L"downloadProgress");
    barEnd.left = barEnd.right - 40;
    ASSERT_TRUE(run.WaitForLook(wnd, pages.download, barEnd, 8000));
    ASSERT_TRUE(Shows(run, wnd, pages.download, L"dp_tipDownload"));
    // The label leaves its first place with the first progress shown.
    EXPECT_TRUE(WaitFor(
        [&] {
            return !run.WaitForLook(wnd, pages.download, pages.download.Pos(L"downloadPercent"), 0);
        },
        5000));
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-download"));
    ASSERT_TRUE(run.Click(wnd, pages.download.Center(L"closeButton")));
    unsigned long box = run.WaitWindow(kBox);
    ASSERT_NE(0u, box);
    ASSERT_TRUE(Shows(run, box, pages.box, L"stopButton"));
    EXPECT_EQ("Talvorkesmin提示", run.Title(box)) << "the same in every language";
    EXPECT_TRUE(run.Screenshot(box, tag + "-box"));
    ASSERT_TRUE(run.Click(box, pages.box.Center(L"continueButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton", 20000));
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-finish"));
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"closeButton")));
    EXPECT_EQ(0, run.Wait());
    EXPECT_NE(std::string::npos,
              run.Log().find("INFO : language: " + std::to_string(language) + "\n"));
    EXPECT_TRUE(WriteContactSheet({kLanguageTags, kLanguageTags + 6},
                                  {"confirm", "failed", "download", "box", "finish"}));
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdaterWindowPages, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(kLanguageTags[info.param]);
                         });

// What the client may hand over: the window opens, draws what fits and works.
TEST(UpdaterWindow, BadInputStillGivesAWorkingWindow) {
    std::string fiveHundred;
    for (int i = 1; i <= 500; ++i)
        fiveHundred += (i > 1 ? "\n" : "") + std::string("Note ") + std::to_string(i);
    struct Case {
        const char* name;
        std::string notes;
        std::string version;
        bool invalidBytes;
    } cases[] = {
        {"one-note", "Only one note", "1.0,2.0", false},
        {"no-notes", "", "1.0,2.0", false},
        {"500-notes", fiveHundred, "1.0,2.0", false},
        {"long-line", std::string(10000, 'W') + "\nafter the long line", "1.0,2.0", false},
        {"invalid-text", "bad \xff\xfe bytes \xc3\x28 here", "1.0,2.\xff\xc3", true},
        {"long-version", "A note", "1.0," + std::string(1000, '9'), false},
    };
    Pages pages(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A Windows program gets its command line from wine's conversion of
        // the Linux side's bytes, not as a Windows client would pass these.
        if (c.invalidBytes && UpdaterRun::UnderWine())
            continue;
        UpdaterRun run(1);
        std::string md5 = run.Publish(kSmall);
        ASSERT_TRUE(run.Serve());
        ASSERT_TRUE(run.Start({"-url=" + run.Url(), "-md5=" + md5, "-version_info=" + c.version,
                               "-ReleaseNotes=" + c.notes}));
        unsigned long wnd = run.UpdaterWindow();
        ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
        ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
        // The wheel over the notes scrolls them, however many there are.
        POINT notes = pages.confirm.Center(L"up_notesContent");
        ASSERT_TRUE(dui_test::XdoOn(run.x.Display(),
                                    {"mousemove", "--sync", "--window", std::to_string(wnd),
                                     std::to_string(notes.x), std::to_string(notes.y)}));
        ASSERT_TRUE(dui_test::XdoOn(run.x.Display(), {"click", "--repeat", "5", "5"}));
        EXPECT_TRUE(run.Screenshot(wnd, std::string("input-") + c.name));
        ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
        ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton")) << run.Log();
        ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"closeButton")));
        EXPECT_EQ(0, run.Wait());
    }
}

}  // namespace
