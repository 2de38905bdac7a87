// The Windows updater (build-win32/bin/updater.exe) under wine on a private X
// server: the same pages, clicks and keys as the Linux window tests, through
// xdotool at the places the skin's layouts give, with screenshots of every
// page in every language in build/screenshots/win32/ and a contact sheet.
// Skipped when the Windows tree has not been built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <cairo.h>

#include "download/MD5.h"
#include "dui/Utf8.h"
#include "dui/cairo/CairoCanvas.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/gui/UpdaterRun.h"
#include "tests/support/gui/XSession.h"
#include "tests/support/zip/ZipMaker.h"

// Last: Xlib's macros (None, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace testing_support;
using namespace ui_test;

namespace {

const char* const kTags[] = {"zh", "en", "hk", "ja", "vi", "id"};
const char* const kLanguageTexts[] = {"zh-CN", "en-US", "zh-HK", "ja-JP", "vi-VN", "id-ID"};
const char* const kCaptions[] = {"升级程序",
                                 "Update Program",
                                 "升級程式",
                                 "アップグレードプログラム",
                                 "Chương trình nâng cấp",
                                 "Upgrade program"};
const char kBoxCaption[] = "Talvorkesmin提示";

std::string WindowsTree() {
    return SourceDir() + "/build-win32";
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

std::string TitleOf(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Wine names every window of a program after the program (WM_CLASS
// "updater.exe"); the windows are told apart by their titles.
unsigned long FindTitled(const std::string& display, const std::string& title) {
    dui_test::XConnection c(display);
    if (!c.dpy)
        return 0;
    auto old = XSetErrorHandler(&IgnoreErrors);
    Window root = DefaultRootWindow(c.dpy), parent, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (XQueryTree(c.dpy, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(c.dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
                TitleOf(c.dpy, children[i]) == title)
                found = children[i];
        }
        XFree(children);
    }
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    return found;
}

unsigned long TransientFor(const std::string& display, unsigned long xid) {
    dui_test::XConnection c(display);
    Window owner = 0;
    if (!c.dpy || !XGetTransientForHint(c.dpy, xid, &owner))
        return 0;
    return owner;
}

// The page layouts of one language, with the places to press.
struct Pages {
    explicit Pages(int language)
        : confirm(SkinFile(L"UpdaterWnd", language)),
          download(SkinFile(L"UpdaterWnd", language)),
          failed(SkinFile(L"UpdaterWnd", language)),
          finish(SkinFile(L"UpdaterWnd", language)),
          box(SkinFile(L"TipsBoxWnd", language)) {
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

// One run of updater.exe from an install tree of its own in the sandbox.
class WineRun {
  public:
    explicit WineRun(int lang) : language(lang) {
        client = "client-" + std::to_string(getpid()) + "-" + std::to_string(lang);
        folder = box.Path("P/ver2/Updater");
        MakeFolders(folder);
        MakeFolders(box.Path("www"));
        for (const char* f : {"updater.exe", "dui.dll", "unzip.dll"})
            CopyOut(WindowsTree() + "/bin/" + f, folder + "/" + f);
        WriteFile(folder + "/ProductConfig.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>" + client +
                      ".exe</ProgName><CacheName>shop</CacheName><LaunchName>launch.exe</"
                      "LaunchName></Product>\n");
        output = box.Path("updater-output.txt");
    }
    ~WineRun() {
        if (updater.pid() > 0 && updater.Running())
            updater.Kill();
    }

    static void CopyOut(const std::string& from, const std::string& to) {
        WriteFile(to, ReadFile(from), 0755);
    }

    // The interface language, where the product reads it: the prefix's HKCU.
    bool SetLanguage() {
        RunResult r = RunProgram(
            {WindowsTree() + "/wine-run", "reg", "add", "HKCU\\SOFTWARE\\" + client + "\\Language",
             "/ve", "/t", "REG_SZ", "/d", kLanguageTexts[language], "/f"},
            60000);
        return r.finished && r.exitCode == 0;
    }
    std::string Publish() {
        std::string noise;
        for (int i = 0; i < 4000; ++i)
            noise += std::to_string(i * 7919 % 10007) + ",";
        std::string path = box.Path("www/package.zip");
        MakeZip(path,
                {ZipEntry::File("data/file.txt", "v2"), ZipEntry::File("data/big.txt", noise)});
        MD5_CTX md5;
        std::string digest;
        (void)md5.GetFileMD5(digest, path);
        return digest;
    }
    bool Serve(int port = 0) {
        server = std::make_unique<FaultServer>(box.Path("www"), box.Path("fault"));
        return server->Start(port);
    }
    bool Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{WindowsTree() + "/wine-run", folder + "/updater.exe"};
        argv.insert(argv.end(), args.begin(), args.end());
        return updater.Start(argv, folder, output, {"DISPLAY=" + x.Display()});
    }
    int Wait(int timeoutMs = 20000) { return updater.Wait(timeoutMs) ? updater.exitCode() : -1; }
    unsigned long WaitWindow(const std::string& title, int timeoutMs = 30000) const {
        unsigned long xid = 0;
        WaitFor([&] { return (xid = FindTitled(x.Display(), title)) != 0; }, timeoutMs);
        return xid;
    }
    bool Grab(unsigned long xid, dui_test::Picture& pic) const {
        return dui_test::GrabWindowOn(x.Display(), xid, pic);
    }
    bool Click(unsigned long xid, POINT p) const {
        return dui_test::XdoOn(x.Display(),
                               {"mousemove", "--window", std::to_string(xid), std::to_string(p.x),
                                std::to_string(p.y), "click", "1"});
    }
    bool Key(unsigned long xid, const std::string& key) const {
        return dui_test::XdoOn(x.Display(),
                               {"windowfocus", "--sync", std::to_string(xid), "key", key});
    }
    // Waits until the control looks as the layout draws it on Linux: the images
    // are the same, the text is set by another engine and may sit a pixel off,
    // so the whole rectangle is held to three quarters of its pixels and its
    // top and bottom fifths to nearly all.
    bool Shows(unsigned long xid, const SkinLayout& page, const wchar_t* name,
               int timeoutMs = 10000) const {
        const RECT r = page.Pos(name);
        const int band = std::max(2, int(r.bottom - r.top) / 5);
        return WaitFor(
            [&] {
                dui_test::Picture pic;
                if (!Grab(xid, pic) || r.right <= r.left)
                    return false;
                long same = 0, all = 0, edgeSame = 0, edgeAll = 0;
                for (int y = r.top; y < r.bottom; ++y) {
                    for (int x = r.left; x < r.right; ++x) {
                        POINT p{x, y};
                        uint32_t a = pic.At(x, y), b = page.ColourAt(p);
                        bool near = true;
                        for (int s = 0; s <= 16; s += 8) {
                            int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
                            near = near && d > -13 && d < 13;
                        }
                        same += near;
                        ++all;
                        if (y < r.top + band || y >= r.bottom - band) {
                            edgeSame += near;
                            ++edgeAll;
                        }
                    }
                }
                lastMatch = all ? int(same * 100 / all) : 0;
                // Above and below the vertically centred text the pictures agree.
                return same * 100 >= all * 75 && edgeSame * 100 >= edgeAll * 95;
            },
            timeoutMs);
    }
    mutable int lastMatch = 0;
    bool Screenshot(unsigned long xid, const std::string& name) const {
        std::string dir = dui_test::ScreenshotDir() + "/win32";
        mkdir(dir.c_str(), 0755);
        dui_test::Picture pic;
        return Grab(xid, pic) && pic.SavePng(dir + "/" + name + ".png");
    }
    std::string Log() const { return ReadFile(output); }

    int language;
    Sandbox box;
    dui_test::XServer x;
    std::string client;
    std::string folder;
    std::string output;
    Child updater;
    std::unique_ptr<FaultServer> server;
};

// The contact sheet of the screenshots there are so far: a row per language,
// a column per page, over a desktop grey, each captioned with its file name.
bool WriteContactSheet() {
    const std::string dir = dui_test::ScreenshotDir() + "/win32";
    const char* const states[] = {"confirm", "failed", "download", "box", "finish"};
    const int cellW = 526 + 24, cellH = 370 + 40;
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cellW * 5, cellH * 6);
    cairo_t* cr = cairo_create(page);
    cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
    cairo_paint(cr);
    {
        dui::CairoCanvas canvas(cr);
        dui::TextStyle caption;
        caption.font.size = 14;
        caption.color = 0xFF101010;
        for (int row = 0; row < 6; ++row) {
            for (int col = 0; col < 5; ++col) {
                const std::string name = std::string(kTags[row]) + "-" + states[col];
                cairo_surface_t* shot =
                    cairo_image_surface_create_from_png((dir + "/" + name + ".png").c_str());
                const int x = col * cellW + 12, y = row * cellH + 30;
                if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS) {
                    canvas.DrawText(dui::Utf8ToWide(name.c_str()), RECT{x, y - 26, x + 526, y - 4},
                                    caption);
                    cairo_set_source_surface(cr, shot, x, y);
                    cairo_paint(cr);
                }
                cairo_surface_destroy(shot);
            }
        }
    }
    cairo_destroy(cr);
    // Written aside and renamed, so that a reader never sees half a file.
    const std::string temp = dir + "/contact-sheet.png.tmp" + std::to_string(getpid());
    bool ok = cairo_surface_write_to_png(page, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
              rename(temp.c_str(), (dir + "/contact-sheet.png").c_str()) == 0;
    cairo_surface_destroy(page);
    return ok;
}

std::vector<std::string> Args(WineRun& run, const std::string& md5, const std::string& options) {
    return {"-url=" + run.server->Url("package.zip?" + options + "&t="), "-md5=" + md5,
            "-version_info=1.0,2.0", "-ReleaseNotes=First note\nSecond note"};
}

class WineWindowPages : public testing::TestWithParam<int> {};

// Every page and the box, in one language: confirm, a failed download, retry
// once the server is there, the close box during the download with continue,
// the finish page, and restart.
TEST_P(WineWindowPages, EachPageDrawsAndWorks) {
    if (access((WindowsTree() + "/bin/updater.exe").c_str(), X_OK) != 0)
        GTEST_SKIP() << "no Windows tree at " << WindowsTree();
    const int language = GetParam();
    const std::string tag = kTags[language];
    Pages pages(language);
    ASSERT_TRUE(pages.Ok());
    WineRun run(language);
    ASSERT_TRUE(run.x.Ok());
    ASSERT_TRUE(run.SetLanguage());
    std::string md5 = run.Publish();
    // A port that nothing listens on yet: the first download fails.
    ASSERT_TRUE(run.Serve());
    const int port = run.server->port();
    std::vector<std::string> args = Args(run, md5, "trickle=4000:100");
    run.server->Stop();
    ASSERT_TRUE(run.Start(args));
    unsigned long wnd = run.WaitWindow(kCaptions[language]);
    ASSERT_NE(0u, wnd) << run.Log();
    bool shows = run.Shows(wnd, pages.confirm, L"updateButton");
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-confirm"));
    ASSERT_TRUE(shows) << run.lastMatch << "% " << pages.confirm.Pos(L"updateButton").left << ","
                       << pages.confirm.Pos(L"updateButton").top;
    EXPECT_TRUE(run.Shows(wnd, pages.confirm, L"cancelButton"));
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-confirm"));

    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    shows = run.Shows(wnd, pages.failed, L"retryButton");
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-failed"));
    ASSERT_TRUE(shows) << run.lastMatch << "%\n" << run.Log();

    ASSERT_TRUE(run.Serve(port));
    ASSERT_TRUE(run.Click(wnd, pages.failed.Center(L"retryButton")));
    // The bar shows only while downloading (the notices look much alike).
    ASSERT_TRUE(run.Shows(wnd, pages.download, L"downloadProgress")) << run.Log();
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-download"));

    ASSERT_TRUE(run.Click(wnd, pages.download.Center(L"closeButton")));
    unsigned long box = run.WaitWindow(kBoxCaption, 10000);
    ASSERT_NE(0u, box) << run.Log();
    ASSERT_TRUE(run.Shows(box, pages.box, L"stopButton"));
    EXPECT_TRUE(run.Screenshot(box, tag + "-box"));
    // Enter in the box is continue: the download goes on to its end.
    ASSERT_TRUE(run.Key(box, "Return"));
    ASSERT_TRUE(run.Shows(wnd, pages.finish, L"restartButton", 40000)) << run.Log();
    EXPECT_TRUE(run.Screenshot(wnd, tag + "-finish"));
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"restartButton")));
    EXPECT_EQ(0, run.Wait()) << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(std::string::npos, log.find("INFO : language: " + std::to_string(language)));
    EXPECT_NE(std::string::npos, log.find("INFO : begin to install"));
    EXPECT_TRUE(WriteContactSheet());
}

// A forced update over the client's window (another program's, of class
// "talvorkesmin"): the window is owned by it and modal over it, so the
// client's window is disabled while it is up; Escape during the download is a
// close, which ends the run at once, and the client's window is enabled again.
TEST(WineWindow, ForcedOverTheClientsWindowAndEscapeDuringTheDownload) {
    const std::string ownerExe = BinDir() + "/win32-owner-window.exe";
    if (access((WindowsTree() + "/bin/updater.exe").c_str(), X_OK) != 0 ||
        access(ownerExe.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no Windows tree at " << WindowsTree();
    Pages pages(1);
    ASSERT_TRUE(pages.Ok());
    pages.confirm.Apply([](CPaintManagerUI& pm) {
        pm.FindControl(L"closeButton")->SetVisible(false);
        pm.FindControl(L"cancelButton")->SetVisible(false);
        pm.FindControl(L"updateButton")->SetPadding(180, 18, 0, 0);
    });
    WineRun run(1);
    ASSERT_TRUE(run.SetLanguage());
    std::string md5 = run.Publish();
    ASSERT_TRUE(run.Serve());
    Child owner;
    const std::string ownerOutput = run.box.Path("owner-output.txt");
    ASSERT_TRUE(owner.Start({WindowsTree() + "/wine-run", ownerExe}, "", ownerOutput,
                            {"DISPLAY=" + run.x.Display()}));
    unsigned long client = run.WaitWindow("Client");
    ASSERT_NE(0u, client) << ReadFile(ownerOutput);

    std::vector<std::string> args = Args(run, md5, "trickle=2000:100");
    args.push_back("-forcedupdate=1");
    ASSERT_TRUE(run.Start(args));
    unsigned long wnd = run.WaitWindow(kCaptions[1]);
    ASSERT_NE(0u, wnd) << run.Log();
    EXPECT_EQ(client, TransientFor(run.x.Display(), wnd)) << "owned by the client's window";
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFile(ownerOutput).find("enabled 0") != std::string::npos; }, 10000))
        << "the client's window is disabled under the modal window";
    ASSERT_TRUE(run.Shows(wnd, pages.confirm, L"updateButton")) << run.Log();
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(run.Shows(wnd, pages.download, L"downloadProgress")) << run.Log();
    ASSERT_TRUE(run.Key(wnd, "Escape"));
    EXPECT_EQ(0, run.Wait()) << run.Log();
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(ownerOutput).find("enabled 1") != std::string::npos; }, 5000))
        << "enabled again: " << ReadFile(ownerOutput);
    const std::string log = run.Log();
    EXPECT_EQ(std::string::npos, log.find("begin to install")) << "nothing installed";
    EXPECT_FALSE(FileExists(run.box.Path("P/data/file.txt")));
    owner.Kill();
}

// Cancel on the confirm page quits without a request; the box's own close
// button lets the download go on; the box's stop button and the Enter key
// during a download end the run with nothing installed.
TEST(WineWindow, CancelTheBoxsButtonsAndEnterDuringADownload) {
    if (access((WindowsTree() + "/bin/updater.exe").c_str(), X_OK) != 0)
        GTEST_SKIP() << "no Windows tree at " << WindowsTree();
    Pages pages(1);
    ASSERT_TRUE(pages.Ok());
    {
        WineRun run(1);
        ASSERT_TRUE(run.SetLanguage());
        std::string md5 = run.Publish();
        ASSERT_TRUE(run.Serve());
        ASSERT_TRUE(run.Start(Args(run, md5, "trickle=2000:100")));
        unsigned long wnd = run.WaitWindow(kCaptions[1]);
        ASSERT_NE(0u, wnd) << run.Log();
        ASSERT_TRUE(run.Shows(wnd, pages.confirm, L"cancelButton")) << run.Log();
        ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"cancelButton")));
        EXPECT_EQ(0, run.Wait()) << run.Log();
        EXPECT_TRUE(run.server->Requests().empty()) << "nothing asked of the server";
    }
    {
        WineRun run(1);
        std::string md5 = run.Publish();
        ASSERT_TRUE(run.Serve());
        ASSERT_TRUE(run.Start(Args(run, md5, "trickle=2000:100")));
        unsigned long wnd = run.WaitWindow(kCaptions[1]);
        ASSERT_NE(0u, wnd) << run.Log();
        ASSERT_TRUE(run.Shows(wnd, pages.confirm, L"updateButton")) << run.Log();
        ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
        ASSERT_TRUE(run.Shows(wnd, pages.download, L"downloadProgress")) << run.Log();
        // The box's own close button is continue: the download goes on.
        ASSERT_TRUE(run.Click(wnd, pages.download.Center(L"closeButton")));
        unsigned long box = run.WaitWindow(kBoxCaption, 10000);
        ASSERT_NE(0u, box) << run.Log();
        ASSERT_TRUE(run.Shows(box, pages.box, L"tipCloseButton"));
        ASSERT_TRUE(run.Click(box, pages.box.Center(L"tipCloseButton")));
        EXPECT_TRUE(WaitFor([&] { return FindTitled(run.x.Display(), kBoxCaption) == 0; }, 5000));
        EXPECT_TRUE(run.updater.Running());
        ASSERT_TRUE(run.Click(wnd, pages.download.Center(L"closeButton")));
        box = run.WaitWindow(kBoxCaption, 10000);
        ASSERT_NE(0u, box) << run.Log();
        ASSERT_TRUE(run.Shows(box, pages.box, L"stopButton"));
        ASSERT_TRUE(run.Click(box, pages.box.Center(L"stopButton")));
        EXPECT_EQ(0, run.Wait()) << run.Log();
        EXPECT_EQ(std::string::npos, run.Log().find("begin to install"));
        EXPECT_FALSE(FileExists(run.box.Path("P/ver2/Updater/update.zip")));
    }
    {
        // Enter, like Escape, is a close: during a download it ends the run.
        WineRun run(1);
        std::string md5 = run.Publish();
        ASSERT_TRUE(run.Serve());
        ASSERT_TRUE(run.Start(Args(run, md5, "trickle=2000:100")));
        unsigned long wnd = run.WaitWindow(kCaptions[1]);
        ASSERT_NE(0u, wnd) << run.Log();
        ASSERT_TRUE(run.Shows(wnd, pages.confirm, L"updateButton")) << run.Log();
        ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
        ASSERT_TRUE(run.Shows(wnd, pages.download, L"downloadProgress")) << run.Log();
        ASSERT_TRUE(run.Key(wnd, "Return"));
        EXPECT_EQ(0, run.Wait()) << run.Log();
        EXPECT_EQ(std::string::npos, run.Log().find("begin to install"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WineWindowPages, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(kTags[info.param]);
                         });

}  // namespace
