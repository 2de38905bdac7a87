// The product's window on a real X server, with and without a compositor: the
// card's shadow blends softly into the desktop under a compositor, and without
// one the shaped window ends cleanly at the card. Screenshots of both go to
// build/screenshots/skins/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "tests/support/gui/XSession.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using dui_test::Picture;
using dui_test::XConnection;

// The mapped top-level window whose WM_CLASS class is cls, or 0.
unsigned long FindWindow(Display* dpy, const char* cls) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XClassHint hint;
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
            XGetClassHint(dpy, children[i], &hint)) {
            if (hint.res_class && std::string(hint.res_class) == cls)
                found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    XFree(children);
    return found;
}

// The screen's pixels in the rectangle, clipped to the screen.
Picture GrabScreen(Display* dpy, int x, int y, int w, int h) {
    Picture out;
    x = std::max(0, x);
    y = std::max(0, y);
    w = std::min(w, DisplayWidth(dpy, 0) - x);
    h = std::min(h, DisplayHeight(dpy, 0) - y);
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.width = w;
    out.height = h;
    out.rgb.resize(size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.rgb[size_t(j) * w + i] = XGetPixel(image, i, j) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
}

int Brightness(uint32_t rgb) {
    return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF);
}

}  // namespace

TEST(SkinWindow, ShadowSoftWithACompositorAndEdgeCleanWithout) {
    for (bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with a compositor" : "without a compositor");
        testing_support::Sandbox box;
        const std::string updater = box.InstallUpdater();
        dui_test::XServer x;
        ASSERT_TRUE(x.Ok());
        XConnection c(x.Display());
        ASSERT_NE(nullptr, c.dpy);
        testing_support::Child xcompmgr, run;
        if (compositor) {
            ASSERT_TRUE(xcompmgr.Start({"/usr/bin/xcompmgr"}, "", "", {"DISPLAY=" + x.Display()}));
            Atom owner = XInternAtom(c.dpy, "_NET_WM_CM_S0", False);
            ASSERT_TRUE(testing_support::WaitFor(
                [&] { return XGetSelectionOwner(c.dpy, owner) != 0; }, 5000));
        }
        // An update the user has not confirmed yet: the window waits on its first page.
        ASSERT_TRUE(run.Start({updater, "-url=http://127.0.0.1:9/package.zip",
                               "-md5=00000000000000000000000000000000", "-version_info=1.0.0,3.2.1",
                               "-ReleaseNotes=1. \xe4\xbf\xae\xe5\xa4\x8d\xe4\xba\x86\xe5\x90\xaf"
                               "\xe5\x8a\xa8\xe6\x97\xb6\xe7\x9a\x84\xe5\x8d\xa1\xe9\xa1\xbf\n"
                               "2. Faster downloads"},
                              "", "", {"DISPLAY=" + x.Display(), "NO_AT_BRIDGE=1"}));
        unsigned long window = 0;
        ASSERT_TRUE(testing_support::WaitFor(
            [&] { return (window = FindWindow(c.dpy, "kvt_updater_wnd_class_name")) != 0; },
            10000));
        int left = 0, top = 0;
        Window child;
        ASSERT_TRUE(XTranslateCoordinates(c.dpy, window, DefaultRootWindow(c.dpy), 0, 0, &left,
                                          &top, &child));
        // Wait for the first drawing: the card's white middle on the screen.
        Picture shot;
        ASSERT_TRUE(testing_support::WaitFor(
            [&] {
                shot = GrabScreen(c.dpy, left - 30, top - 30, 520 + 60, 370 + 60);
                return shot.At(30 + 260, 30 + 250) == 0xFFFFFF;
            },
            5000));
        std::string dir = testing_support::BinDir() + "/../screenshots";
        mkdir(dir.c_str(), 0755);
        dir += "/skins";
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(
            shot.SavePng(dir + (compositor ? "/window-composited.png" : "/window-shaped.png")));

        const uint32_t desktop = shot.At(5, 5);
        // Below the card, where the skin's shadow is about an eighth opaque, and
        // at the window's corner, where it is fully transparent.
        const uint32_t shadow = shot.At(30 + 260, 30 + 357);
        EXPECT_EQ(desktop, shot.At(30 + 1, 30 + 1)) << "no frame around the card";
        if (compositor) {
            EXPECT_LT(Brightness(shadow), Brightness(desktop)) << "the shadow darkens the desktop";
            EXPECT_GT(Brightness(shadow), Brightness(desktop) * 3 / 4) << "softly";
        } else {
            EXPECT_EQ(desktop, shadow) << "the shape ends at the card";
        }
        run.Kill();
    }
}
