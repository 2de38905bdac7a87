// GUI test fixtures: a private X server per test (so parallel tests never
// share a pointer or a screen), the test program on it, real input through
// xdotool, and pixels read back from the server.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dui/DuiDefs.h"
#include "tests/support/Process.h"

// Xlib's own forward declaration, so that this header needs no Xlib macros.
struct _XDisplay;

namespace dui_test {

// A client connection to an X display, closed when it goes; dpy is null when
// the display could not be opened.
struct XConnection {
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    _XDisplay* dpy;
};

class XServer {
  public:
    XServer();  // starts Xvfb on a free display, 1280x1024x24
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    bool Ok() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }
    // Hands the desktop colour to a compositor started afterwards: xcompmgr
    // paints the desktop from the root's background pixmap property, and
    // grey where there is none.
    bool ShareDesktopWithCompositor() const;

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A picture read from the X server: 0x00RRGGBB per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0xFFFFFFFFu
                                                           : rgb[size_t(y) * width + x];
    }
    bool SavePng(const std::string& path) const;
};

// The test program on its own server, with its reported control positions.
class TestApp {
  public:
    TestApp() = default;
    ~TestApp();
    // Starts dui_testapp with the arguments; true once it reported its window.
    // With a compositor, xcompmgr runs on the server first.
    bool Start(const std::vector<std::string>& args = {}, bool compositor = false);
    // The colour depth of the window's visual (32 for an RGBA window).
    int Depth() const;
    bool Ok() const { return xid_ != 0; }
    unsigned long Xid() const { return xid_; }
    const std::string& Display() const { return server_.Display(); }

    std::string Output() const;
    // Waits until the output holds the line (whole-line match), up to timeoutMs.
    bool WaitForLine(const std::string& line, int timeoutMs = 5000) const;
    bool HasLine(const std::string& line) const;
    bool WaitForExit(int timeoutMs, int& exitCode);

    RECT Pos(const std::string& name) const;
    POINT Center(const std::string& name) const;

    // xdotool with the app's display; true when it ran cleanly.
    bool Xdo(const std::vector<std::string>& args) const;
    bool MoveTo(POINT p) const;  // window coordinates
    bool Click(const std::string& name) const;
    bool Key(const std::string& key) const;

    bool Grab(Picture& out) const;  // the window's own pixels
    bool GrabRoot(Picture& out) const;
    bool GrabWindow(unsigned long xid, Picture& out) const;
    // The window's top-left corner on the screen.
    bool Origin(int& x, int& y) const { return OriginOf(xid_, x, y); }
    bool OriginOf(unsigned long xid, int& x, int& y) const;
    // Waits until the pixel of the window at p has that colour.
    bool WaitForPixel(POINT p, uint32_t rgb, int timeoutMs = 3000) const;

  private:
    XServer server_;
    testing_support::Child compositor_;
    testing_support::Child child_;
    std::string outputPath_;
    unsigned long xid_ = 0;
    std::map<std::string, RECT> pos_;
};

// Where screenshots go: build/screenshots/.
std::string ScreenshotDir();

// Starts xcompmgr on the display; true once it composes the screen (owns the
// compositing manager selection), so that windows mapped after it are drawn
// with their alpha over the desktop.
bool StartCompositor(const std::string& display, testing_support::Child& compositor);

// For windows of other programs on a server: xdotool with that display, and
// the pixels of a viewable window.
bool XdoOn(const std::string& display, const std::vector<std::string>& args);
bool GrabWindowOn(const std::string& display, unsigned long xid, Picture& out);

}  // namespace dui_test
