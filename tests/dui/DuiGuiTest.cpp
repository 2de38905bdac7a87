// The library's windows under a real X server with real input: the test
// program shows the library's own test layout and reports what it receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dui/Window.h"
#include "tests/support/gui/XSession.h"
#include "tests/support/Sandbox.h"

// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using dui_test::Picture;
using dui_test::TestApp;

namespace {

// Colours as 0xRRGGBB. The test buttons are red at rest, green under the pointer and blue while
// pressed.
constexpr uint32_t kRed = 0xCC0000, kGreen = 0x00CC00, kBlue = 0x0000CC;
constexpr uint32_t kWhite = 0xFFFFFF;

// A point of a button away from its centred text.
POINT ButtonEdge(const TestApp& app, const std::string& name) {
    RECT r = app.Pos(name);
    POINT p;
    p.x = r.left + 4;
    p.y = r.top + 4;
    return p;
}

void Screenshot(const Picture& p, const std::string& name) {
    EXPECT_TRUE(p.SavePng(dui_test::ScreenshotDir() + "/" + name + ".png"));
}

// Saves the screen around the window, so that its shape against the desktop
// shows (a grab of a shaped window itself has no pixels outside the shape).
void ScreenshotAround(const TestApp& app, const std::string& name) {
    Picture root;
    int x = 0, y = 0;
    // ASSERT leaves only this helper: the test is marked as failed, but its body continues after
    // the call.
    ASSERT_TRUE(app.GrabRoot(root) && app.Origin(x, y));
    Picture crop;
    // The 400x320 window with a margin of 40 pixels on every side.
    crop.width = 480;
    crop.height = 400;
    crop.rgb.resize(size_t(crop.width) * crop.height);
    // Pixel (0, 0) of the crop is (x - 40, y - 40) on the screen. The mask keeps the 24 colour
    // bits.
    for (int j = 0; j < crop.height; ++j)
        for (int i = 0; i < crop.width; ++i)
            crop.rgb[size_t(j) * crop.width + i] = root.At(x - 40 + i, y - 40 + j) & 0xFFFFFF;
    Screenshot(crop, name);
}

// Every test gets a freshly started program, and a failed start in SetUp() keeps the test body
// from running. Tests that need start options or several runs use plain TEST with a TestApp of
// their own.
class DuiGui : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.Start()) << app.Output(); }
    TestApp app;
};

}  // namespace

TEST_F(DuiGui, ClicksNotifyWithTheSendersName) {
    ASSERT_TRUE(app.Click("btnA"));
    EXPECT_TRUE(app.WaitForLine("click btnA")) << app.Output();
    // A disabled button and a plain control give nothing; the later click
    // proves that their clicks were processed already.
    ASSERT_TRUE(app.Click("disabled"));
    ASSERT_TRUE(app.Click("block"));
    ASSERT_TRUE(app.Click("tabNext"));
    ASSERT_TRUE(app.WaitForLine("click tabNext")) << app.Output();
    EXPECT_FALSE(app.HasLine("click disabled"));
    EXPECT_FALSE(app.HasLine("click block"));
    // HasLine compares whole lines, or "click tabNext" would match here. This one would be a click
    // reported with an empty name.
    EXPECT_FALSE(app.HasLine("click "));
}

TEST_F(DuiGui, HotAndPushedStatesDraw) {
    // The pointer goes to the centre of the button while the colour is read near its corner, clear
    // of the text.
    POINT edge = ButtonEdge(app, "btnA");
    ASSERT_TRUE(app.WaitForPixel(edge, kRed));
    ScreenshotAround(app, "normal");

    ASSERT_TRUE(app.MoveTo(app.Center("btnA")));
    EXPECT_TRUE(app.WaitForPixel(edge, kGreen));
    ScreenshotAround(app, "hot");

    ASSERT_TRUE(app.Xdo({"mousedown", "1"}));
    EXPECT_TRUE(app.WaitForPixel(edge, kBlue));
    ScreenshotAround(app, "pushed");
    // Dragged off while pressed: no longer pushed, and releasing there is no click.
    ASSERT_TRUE(app.MoveTo(app.Center("block")));
    EXPECT_TRUE(app.WaitForPixel(edge, kRed));
    ASSERT_TRUE(app.Xdo({"mouseup", "1"}));
    // The answer to this later click shows that the release over the block has been handled, so
    // the missing "click btnA" means something.
    ASSERT_TRUE(app.Click("timer"));
    ASSERT_TRUE(app.WaitForLine("click timer"));
    EXPECT_FALSE(app.HasLine("click btnA"));
}

TEST(DuiGuiKeys, EscapeAndEnterCloseWithTheirCodes) {
    struct Case {
        const char* key;
        const char* closed;
    } cases[] = {{"Escape", "closed 2"}, {"Return", "closed 1"}, {"KP_Enter", "closed 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key closes the window and ends the program, so each case starts its own.
        TestApp app;
        ASSERT_TRUE(app.Start()) << app.Output();
        // Other keys leave the window open.
        ASSERT_TRUE(app.Key("a"));
        ASSERT_TRUE(app.Key("space"));
        ASSERT_TRUE(app.Key(c.key));
        int code = -1;
        ASSERT_TRUE(app.WaitForExit(5000, code)) << app.Output();
        // The process itself ends with 0 for every key; the window's close code is only in the
        // printed line.
        EXPECT_EQ(0, code);
        EXPECT_TRUE(app.HasLine(c.closed)) << app.Output();
        EXPECT_EQ(std::string::npos, app.Output().find("closed 0"));
    }
}

TEST(DuiGuiLoop, MessageLoopEndsOnQuit) {
    TestApp app;
    ASSERT_TRUE(app.Start({"--loop"})) << app.Output();
    ASSERT_TRUE(app.Click("closeBtn"));
    int code = -1;
    // Waiting for the exit first means that the output is complete when it is searched.
    ASSERT_TRUE(app.WaitForExit(5000, code)) << app.Output();
    EXPECT_TRUE(app.HasLine("loop ended"));
}

TEST_F(DuiGui, ModalBoxReturnsItsCodeAndItsOwnerTakesNoClicks) {
    ASSERT_TRUE(app.Click("modal"));
    ASSERT_TRUE(testing_support::WaitFor(
        [&] { return app.Output().find("box mapped ") != std::string::npos; }, 5000))
        << app.Output();
    EXPECT_TRUE(app.HasLine("owner found 1")) << "FindWindowW by class found the owner";
    // One copy of the output, so that the position found and the text cut from it belong together
    // even if the program prints more. The 11 skips "box mapped ", and stoul reads the decimal
    // window id after it.
    std::string out = app.Output();
    unsigned long box = std::stoul(out.substr(out.find("box mapped ") + 11));

    // Centred over its owner (400x320, the box 260x140).
    int ox = 0, oy = 0, bx = 0, by = 0;
    ASSERT_TRUE(app.Origin(ox, oy) && app.OriginOf(box, bx, by));
    // (400 - 260) / 2 = 70 across and (320 - 140) / 2 = 90 down, with two pixels of tolerance.
    EXPECT_NEAR(ox + 70, bx, 2);
    EXPECT_NEAR(oy + 90, by, 2);
    // A mapped window may not be painted yet, so this waits until the button in the box shows its
    // resting red before the screenshot and the clicks.
    ASSERT_TRUE(testing_support::WaitFor(
        [&] {
            Picture p;
            return app.GrabWindow(box, p) && p.At(44, 80) == kRed;
        },
        3000));
    ScreenshotAround(app, "modal");

    // The owner is disabled: its button gives nothing while the box is up.
    ASSERT_TRUE(app.MoveTo(app.Center("btnA")));
    ASSERT_TRUE(app.Xdo({"click", "1"}));
    // The coordinates count from the box's own corner because of --window. This click comes after
    // the one on the owner, so once the box has returned 7 the owner's click has had its turn too.
    ASSERT_TRUE(app.Xdo(
        {"mousemove", "--sync", "--window", std::to_string(box), "80", "91", "click", "1"}));
    ASSERT_TRUE(app.WaitForLine("modal returned 7")) << app.Output();
    EXPECT_TRUE(app.HasLine("click seven"));
    EXPECT_FALSE(app.HasLine("click btnA"));
    // And takes clicks again afterwards.
    ASSERT_TRUE(app.Click("btnA"));
    EXPECT_TRUE(app.WaitForLine("click btnA")) << app.Output();
}

TEST_F(DuiGui, CaptionDragMovesTheWindowAndDoubleClickDoesNotResize) {
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(app.Origin(x0, y0));
    ASSERT_TRUE(app.MoveTo(app.Center("title")));
    ASSERT_TRUE(app.Xdo({"mousedown", "1"}));
    // Two steps of (30, 20) add up to the move of (60, 40) expected below. With --sync each step
    // waits until the pointer has really moved.
    ASSERT_TRUE(app.Xdo({"mousemove_relative", "--sync", "30", "20"}));
    ASSERT_TRUE(app.Xdo({"mousemove_relative", "--sync", "30", "20"}));
    ASSERT_TRUE(app.Xdo({"mouseup", "1"}));
    int x1 = 0, y1 = 0;
    // The window follows the pointer with a delay, so its origin is polled. The last values read
    // stay in x1 and y1 and are the starting point for the second drag.
    EXPECT_TRUE(testing_support::WaitFor(
        [&] { return app.Origin(x1, y1) && x1 == x0 + 60 && y1 == y0 + 40; }, 3000))
        << x0 << "," << y0 << " -> " << x1 << "," << y1;

    // Below the caption band the same gesture moves nothing.
    ASSERT_TRUE(app.MoveTo(app.Center("block")));
    ASSERT_TRUE(app.Xdo({"mousedown", "1"}));
    ASSERT_TRUE(app.Xdo({"mousemove_relative", "--sync", "40", "0"}));
    ASSERT_TRUE(app.Xdo({"mouseup", "1"}));
    int x2 = 0, y2 = 0;
    ASSERT_TRUE(app.Origin(x2, y2));
    // The second drag was purely horizontal, so only x is compared.
    EXPECT_EQ(x1, x2);

    ASSERT_TRUE(app.MoveTo(app.Center("title")));
    // 50 ms between the clicks is short enough to count as a double click. The window must report
    // it and still measure 400x320, not be maximized.
    ASSERT_TRUE(app.Xdo({"click", "--repeat", "2", "--delay", "50", "1"}));
    EXPECT_TRUE(app.WaitForLine("caption double click")) << app.Output();
    Picture p;
    ASSERT_TRUE(app.Grab(p));
    EXPECT_EQ(400, p.width);
    EXPECT_EQ(320, p.height);
}

// Both clicks start something that answers later, so the test waits for the printed lines and does
// not search the output at once.
TEST_F(DuiGui, TimerFiresAndPostedMessageRunsOnTheUiThread) {
    ASSERT_TRUE(app.Click("timer"));
    EXPECT_TRUE(app.WaitForLine("timer 7")) << app.Output();
    ASSERT_TRUE(app.Click("post"));
    EXPECT_TRUE(app.WaitForLine("posted 42 1")) << app.Output();
}

TEST_F(DuiGui, TabVisibilityPaddingAndProgressRedraw) {
    // The tab area is magenta on its first page and cyan on the next.
    POINT tab = app.Center("tabs");
    EXPECT_TRUE(app.WaitForPixel(tab, 0xFF00FF));
    ASSERT_TRUE(app.Click("tabNext"));
    EXPECT_TRUE(app.WaitForPixel(tab, 0x00FFFF));

    POINT block = app.Center("block");
    // Read before the toggle, because the layout moves this control afterwards.
    RECT mover = app.Pos("mover");
    POINT moverOld{mover.left + 5, mover.top + 5};
    EXPECT_TRUE(app.WaitForPixel(block, 0x00AA00));
    ASSERT_TRUE(app.Click("toggle"));
    // The hidden block gives up its place; the mover's new left padding is 100.
    EXPECT_TRUE(app.WaitForPixel(block, kWhite));
    EXPECT_TRUE(app.WaitForPixel(moverOld, kWhite));
    RECT bar = app.Pos("bar");
    // The mover now starts where the block stood, plus its padding of 100; five more pixels reach
    // inside it. With the block at x = 20 the point would be x = 125, in the same row as before.
    POINT moverNew{app.Pos("block").left + 100 + 5, mover.top + 5};
    EXPECT_TRUE(app.WaitForPixel(moverNew, 0x0000AA));

    // One point on each side of the middle of the bar. After the click the first must be filled
    // and the second still empty, which puts the progress between a quarter and three quarters.
    POINT quarter{bar.left + (bar.right - bar.left) / 4, (bar.top + bar.bottom) / 2};
    POINT threeQuarters{bar.left + 3 * (bar.right - bar.left) / 4, quarter.y};
    EXPECT_TRUE(app.WaitForPixel(quarter, 0xC8C8C8));
    ASSERT_TRUE(app.Click("progress"));
    EXPECT_TRUE(app.WaitForPixel(quarter, 0x1795FF));
    EXPECT_TRUE(app.WaitForPixel(threeQuarters, 0xC8C8C8));
}

TEST_F(DuiGui, ListScrollsWithTheWheelAndTheThumb) {
    RECT bar = app.Pos("scrollbar");
    // Two pixels below the top of the track, which the thumb covers as long as the list is not
    // scrolled.
    POINT top{(bar.left + bar.right) / 2, bar.top + 2};
    EXPECT_TRUE(app.WaitForPixel(top, 0x808080));
    ASSERT_TRUE(app.MoveTo(app.Center("list")));
    // In X button 5 is the wheel turned down and button 4 the wheel turned up. One notch down
    // scrolls by 20.
    ASSERT_TRUE(app.Xdo({"click", "5"}));
    ASSERT_TRUE(app.WaitForLine("scroll 20")) << app.Output();
    // The thumb left the top of its track.
    EXPECT_TRUE(app.WaitForPixel(top, kWhite));
    // Find the thumb, hover it (hot image), and drag it to the end of the track.
    Picture p;
    ASSERT_TRUE(app.Grab(p));
    // Runs down the middle of the track: the first grey row is the top of the thumb and the last
    // its bottom. Grey rows 15 to 34 would give the middle 24. Both stay -1 if no grey is found.
    int thumbTop = -1, thumbBottom = -1;
    for (int y = bar.top; y < bar.bottom; ++y) {
        if (p.At(top.x, y) != 0x808080)
            continue;
        if (thumbTop < 0)
            thumbTop = y;
        thumbBottom = y;
    }
    // Fails both when the thumb has not moved and when none was found, since -1 is not below the
    // top of the track.
    ASSERT_GT(thumbTop, bar.top);
    POINT thumb{top.x, (thumbTop + thumbBottom) / 2};
    ASSERT_TRUE(app.MoveTo(thumb));
    EXPECT_TRUE(app.WaitForPixel(thumb, 0xFF8000));
    ASSERT_TRUE(app.Xdo({"mousedown", "1"}));
    // The thumb has three looks: grey at rest, orange under the pointer and purple while held.
    EXPECT_TRUE(app.WaitForPixel(thumb, 0x800080));
    ASSERT_TRUE(app.Xdo({"mousemove_relative", "--sync", "0", "100"}));
    ASSERT_TRUE(app.Xdo({"mouseup", "1"}));
    // Grey at the end of the track and white where the thumb was grabbed: it moved there and did
    // not just grow.
    EXPECT_TRUE(app.WaitForPixel(POINT{top.x, bar.bottom - 2}, 0x808080));
    EXPECT_TRUE(app.WaitForPixel(thumb, kWhite));
    ASSERT_TRUE(app.MoveTo(app.Center("list")));
    // Twelve notches have to be enough to bring the list from the end back to the start.
    ASSERT_TRUE(app.Xdo({"click", "--repeat", "12", "--delay", "10", "4"}));
    ASSERT_TRUE(app.WaitForLine("scroll 0")) << app.Output();
}

// A broken layout, a missing one and a path that climbs with ".." must end alike: the program
// exits by itself with code 3 and says both that creation failed and why, as an ERROR line.
TEST(DuiGuiCreate, BadLayoutsFailCreationCleanly) {
    for (const char* skin : {"--skin=broken.xml", "--skin=missing.xml", "--skin=../main.xml"}) {
        SCOPED_TRACE(skin);
        testing_support::RunResult r = testing_support::RunProgram(
            {testing_support::BinDir() + "/dui_testapp", skin}, 10000, "", {"NO_AT_BRIDGE=1"});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(3, r.exitCode) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("create failed")) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("ERROR")) << r.output;
    }
}

namespace {

// A top-level window of another program: only a class name and a title.
struct ForeignWindow {
    ForeignWindow(const std::string& display, const char* cls, const char* title) {
        dpy = XOpenDisplay(display.c_str());
        // On failure dpy stays null and win 0; the test checks dpy, and the destructor skips the
        // close.
        if (!dpy)
            return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 300, 200, 0, 0, 0xFFFFFF);
        // Xlib declares these fields as plain char* but only reads them here, hence the casts. The
        // instance name and the class name are the same.
        XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
        XSetClassHint(dpy, win, &hint);
        XStoreName(dpy, win, title);
        XMapWindow(dpy, win);
        // Returns once the server has handled the requests above, so other connections can see the
        // window with its class and title.
        XSync(dpy, False);
    }
    ~ForeignWindow() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Display* dpy = nullptr;
    Window win = 0;
};

}  // namespace

TEST(DuiGuiFind, FindWindowByClassMappedFirstHiddenStillCounts) {
    dui_test::XServer server;
    ASSERT_TRUE(server.Ok());
    const char* old = std::getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer from getenv.
    std::string saved = old ? old : "";
    // FindWindowW runs in the test process here and takes no display argument, so the private
    // server is chosen through the environment.
    setenv("DISPLAY", server.Display().c_str(), 1);
    {
        ForeignWindow client(server.Display(), "talvorkesmin", "Client");
        // Same title as the client but another class, so a search that looked at the title alone
        // could find the wrong window.
        ForeignWindow other(server.Display(), "someoneelse", "Client");
        ASSERT_NE(nullptr, client.dpy);
        EXPECT_TRUE(testing_support::WaitFor(
            [] { return FindWindowW(L"talvorkesmin", nullptr) != nullptr; }, 3000));
        HWND h = FindWindowW(L"talvorkesmin", nullptr);
        EXPECT_TRUE(IsWindow(h));
        EXPECT_EQ(h, FindWindowW(L"talvorkesmin", L"Client"));
        EXPECT_EQ(nullptr, FindWindowW(L"talvorkesmin", L"Other title"));
        // One letter short: the class must match as a whole, not as a prefix.
        EXPECT_EQ(nullptr, FindWindowW(L"talvorkesmi", nullptr));
        EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0)) << "nothing is posted to another program";

        // In the tray: not mapped, still the client's window.
        XUnmapWindow(client.dpy, client.win);
        XSync(client.dpy, False);
        EXPECT_EQ(h, FindWindowW(L"talvorkesmin", nullptr));
        {
            // A mapped window of the class comes first, even when it is not on top.
            ForeignWindow shown(server.Display(), "talvorkesmin", "Second");
            // The stacking order is set against the expected answer: the mapped window at the
            // bottom and the unmapped one above it. Only being mapped can then put the second
            // window first.
            XLowerWindow(shown.dpy, shown.win);
            XRaiseWindow(client.dpy, client.win);
            // XSync covers its own connection only, so each of the two needs one.
            XSync(client.dpy, False);
            XSync(shown.dpy, False);
            EXPECT_TRUE(testing_support::WaitFor(
                [] { return FindWindowW(L"talvorkesmin", L"Second") != nullptr; }, 3000));
            EXPECT_EQ(FindWindowW(L"talvorkesmin", L"Second"),
                      FindWindowW(L"talvorkesmin", nullptr));
        }
        // The second window goes when its connection closes at the end of the scope. The server
        // handles that in its own time, so the return to the hidden window is polled.
        EXPECT_TRUE(testing_support::WaitFor(
            [h] { return FindWindowW(L"talvorkesmin", nullptr) == h; }, 3000));
        XDestroyWindow(client.dpy, client.win);
        XSync(client.dpy, False);
        // The other window with the title "Client" still exists here, so this also shows that its
        // class keeps it out.
        EXPECT_EQ(nullptr, FindWindowW(L"talvorkesmin", nullptr));
    }
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(DuiGui, WindowCarriesItsClassAndIcon) {
    // A second connection to the program's display: any client may read the properties of a
    // window.
    Display* dpy = XOpenDisplay(app.Display().c_str());
    ASSERT_NE(nullptr, dpy);
    XClassHint hint{nullptr, nullptr};
    ASSERT_TRUE(XGetClassHint(dpy, app.Xid(), &hint));
    EXPECT_STREQ("dui_test_main", hint.res_class);
    // XGetClassHint allocates both strings, and the caller frees them.
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    EXPECT_TRUE(testing_support::WaitFor(
        [&] {
            // Each successful read allocates a new buffer, so the one from the previous try is
            // freed before the next. More than two items means a width, a height and at least one
            // pixel.
            if (data)
                XFree(data), data = nullptr;
            return XGetWindowProperty(dpy, app.Xid(), XInternAtom(dpy, "_NET_WM_ICON", False), 0,
                                      1 << 20, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data) == Success &&
                   count > 2;
        },
        3000));
    if (data) {
        // Width, height and pixels for each size: the image of resource ICON
        // 101 as it is (240 wide), then the common sizes below it.
        const auto* v = reinterpret_cast<unsigned long*>(data);
        std::vector<unsigned long> widths;
        // An entry is its width, its height and then width times height pixels; one of 16 by 16
        // takes 258 items. The first condition makes sure both sizes can be read and that count -
        // i - 2 does not wrap; the second stops at an entry cut short.
        for (unsigned long i = 0; i + 2 <= count && v[i] * v[i + 1] <= count - i - 2;
             i += 2 + v[i] * v[i + 1])
            widths.push_back(v[i]);
        EXPECT_EQ((std::vector<unsigned long>{240, 128, 64, 48, 32, 24, 16}), widths);
        XFree(data);
    }
    XCloseDisplay(dpy);
}

TEST(DuiGuiTransparency, ShapedWithoutCompositorAndRgbaWithOne) {
    for (bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with a compositor" : "without a compositor");
        TestApp app;
        ASSERT_TRUE(app.Start({}, compositor)) << app.Output();
        // With a compositor the window uses a 32-bit visual with an alpha channel; without one it
        // has the usual 24 bits and is cut to shape.
        EXPECT_EQ(compositor ? 32 : 24, app.Depth());
        // The corner outside the card shows the desktop either way (the
        // compositor paints its own): no black frame.
        int x = 0, y = 0;
        ASSERT_TRUE(app.Origin(x, y));
        Picture root;
        // Compares a point just inside the window's corner with one on the desktop outside it. The
        // white point at (200, 300) shows that the card is drawn; without it a window not yet on
        // screen would pass.
        EXPECT_TRUE(testing_support::WaitFor(
            [&] {
                return app.GrabRoot(root) && root.At(x + 2, y + 2) == root.At(x - 10, y - 10) &&
                       root.At(x + 200, y + 300) == kWhite;
            },
            3000))
            << std::hex << root.At(x + 2, y + 2) << " desktop " << root.At(x - 10, y - 10);
        // On a black desktop the comparison above would hold for a black frame too, so the corner
        // must also not be black.
        EXPECT_NE(0u, root.At(x + 2, y + 2));
        ScreenshotAround(app, compositor ? "composited" : "shaped");
    }
}
