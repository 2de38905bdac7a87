/*
 * Starts a private Xvfb server and a test program on it, sends the program mouse and key input
 * through xdotool, and reads back its printed output and the pixels on screen. The server's
 * constructor learns the display number that everything else connects to. TestApp::Start then
 * brings up the optional compositor and the program, and takes the window id and control places
 * from the output; input and grabs depend on these. X queries open a short connection of their
 * own, so they share no Xlib state but the process-wide error handler.
 */
#include "tests/support/gui/XSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/Sandbox.h"

extern char** environ;

namespace dui_test {

namespace {

// Takes the number from the first line that starts with key and a space: "mapped 4194305" gives
// 4194305. With no such line it gives 0, which Start polls on as "not yet".
unsigned long ParseXid(const std::string& out, const std::string& key) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + " ") == 0)
            return std::stoul(line.substr(key.size() + 1));
    }
    return 0;
}

bool ReadImage(Display* dpy, unsigned long drawable, int x, int y, int w, int h, Picture& out) {
    XImage* image = XGetImage(dpy, drawable, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image)
        return false;
    out.width = w;
    out.height = h;
    out.rgb.resize(size_t(w) * h);
    for (int j = 0; j < h; ++j) {
        // Masking keeps the low 24 bits, so a 32-bit window's top byte cannot upset comparisons
        // with plain 0xRRGGBB values.
        for (int i = 0; i < w; ++i)
            out.rgb[size_t(j) * w + i] = XGetPixel(image, i, j) & 0xFFFFFF;
    }
    XDestroyImage(image);
    return true;
}

// Xlib's default handler ends the process on an X error; with this one, a window that vanishes
// mid-grab only makes the request fail.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// A desktop colour instead of black, so that screenshots show the window's shape.
const unsigned long kDesktop = 0x5A7CA0;

}  // namespace

XConnection::XConnection(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}

XConnection::~XConnection() {
    if (dpy)
        XCloseDisplay(dpy);
}

// Xvfb picks a free display itself and writes its number and a newline to descriptor 3, the pipe's
// write end: "99" gives ":99". If no number arrives, display_ is not set here.
XServer::XServer() {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Close the read end first: it may be fd 3 itself.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    // With -noreset the server keeps its state when the last client leaves; otherwise the desktop
    // colour set below would be lost as soon as that connection closed.
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-noreset",     "-nolisten",
                          "tcp",  "-screen",    "0", "1280x1024x24", nullptr};
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read would never report end of file if Xvfb exits
    // early.
    close(fds[1]);
    close(devnull);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return;
    }
    std::string number;
    char c;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A blocking read could outlast the deadline, which is tested only between reads.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t n = read(fds[0], &c, 1);
        if (n == 1) {
            if (c == '\n')
                break;
            number += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    close(fds[0]);
    if (number.empty())
        return;
    display_ = ":" + number;
    XConnection conn(display_);
    if (conn.dpy) {
        XSetWindowBackground(conn.dpy, DefaultRootWindow(conn.dpy), kDesktop);
        XClearWindow(conn.dpy, DefaultRootWindow(conn.dpy));
        XSync(conn.dpy, False);
    }
}

// A client cannot ask X for a window's background, so a compositor looks for the desktop in the
// _XROOTPMAP_ID property. One pixel is enough, as the pixmap is used as a tile.
bool XServer::ShareDesktopWithCompositor() const {
    XConnection c(display_);
    if (!c.dpy)
        return false;
    // The pixmap outlives this connection, as the property names it for as
    // long as the server runs.
    XSetCloseDownMode(c.dpy, RetainPermanent);
    Window root = DefaultRootWindow(c.dpy);
    Pixmap tile = XCreatePixmap(c.dpy, root, 1, 1, unsigned(DefaultDepth(c.dpy, 0)));
    GC gc = XCreateGC(c.dpy, tile, 0, nullptr);
    XSetForeground(c.dpy, gc, kDesktop);
    XFillRectangle(c.dpy, tile, gc, 0, 0, 1, 1);
    XFreeGC(c.dpy, gc);
    XChangeProperty(c.dpy, root, XInternAtom(c.dpy, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
    XSync(c.dpy, False);
    return true;
}

XServer::~XServer() {
    // The test also guards kill: a pid of -1, set when the spawn failed, would signal every
    // process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Allows about two seconds (200 times 10 ms) for a normal exit before SIGKILL; waitpid
        // also reaps the process.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

bool Picture::SavePng(const std::string& path) const {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    // RGB24 holds each pixel in 32 bits, as rgb does, so rows copy whole; they go one at a time
    // because cairo's stride may exceed width * 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(data + size_t(y) * stride, &rgb[size_t(y) * width], size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    // Written aside and renamed: two test processes may save the same shot at once.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    bool ok = cairo_surface_write_to_png(s, temp.c_str()) == CAIRO_STATUS_SUCCESS &&
              rename(temp.c_str(), path.c_str()) == 0;
    cairo_surface_destroy(s);
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// This body runs before the members are destroyed, so both X clients are stopped while their
// server is still up.
TestApp::~TestApp() {
    if (child_.pid() > 0 && child_.Running())
        child_.Kill();
    if (compositor_.pid() > 0 && compositor_.Running())
        compositor_.Kill();
    if (!outputPath_.empty())
        unlink(outputPath_.c_str());
}

// Returns true only once the window is mapped and drawn. After a failure, whatever was already
// started is left to the destructor.
bool TestApp::Start(const std::vector<std::string>& args, bool compositor) {
    if (!server_.Ok())
        return false;
    if (compositor && !StartCompositor(server_.Display(), compositor_))
        return false;
    outputPath_ = testing_support::MakeTempFile("dui-test-out");
    if (outputPath_.empty())
        return false;
    std::vector<std::string> argv{testing_support::BinDir() + "/dui_testapp"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!child_.Start(argv, "", outputPath_, {"DISPLAY=" + server_.Display(), "NO_AT_BRIDGE=1"}))
        return false;
    bool mapped =
        testing_support::WaitFor([&] { return ParseXid(Output(), "mapped") != 0; }, 10000);
    if (!mapped)
        return false;
    // The output is read once here, so the program has to print its "pos" lines before "mapped"
    // for them to be found.
    std::string out = Output();
    xid_ = ParseXid(out, "mapped");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, name;
        RECT r;
        // "pos ok 10 20 90 44" stores {10, 20, 90, 44} under "ok"; lines of another shape fail the
        // extraction or the tag test.
        if (words >> tag >> name >> r.left >> r.top >> r.right >> r.bottom && tag == "pos")
            pos_[name] = r;
    }
    // Drawn once the window shows its background.
    return testing_support::WaitFor(
        [&] {
            Picture p;
            // Probes the middle column 20 pixels above the bottom, (200, 280) in a 400x300 window;
            // it must be plain white there, or Start fails after five seconds.
            return Grab(p) && p.At(p.width / 2, p.height - 20) == 0xFFFFFF;
        },
        5000);
}

std::string TestApp::Output() const {
    return testing_support::ReadFile(outputPath_);
}

bool TestApp::HasLine(const std::string& line) const {
    std::istringstream in(Output());
    std::string l;
    while (std::getline(in, l)) {
        if (l == line)
            return true;
    }
    return false;
}

// Searches the output from its beginning, so a line printed before the call counts too.
bool TestApp::WaitForLine(const std::string& line, int timeoutMs) const {
    return testing_support::WaitFor([&] { return HasLine(line); }, timeoutMs);
}

// On a timeout exitCode is left untouched.
bool TestApp::WaitForExit(int timeoutMs, int& exitCode) {
    if (!child_.Wait(timeoutMs))
        return false;
    exitCode = child_.exitCode();
    return true;
}

// An unreported name gives a default RECT, not an error, so Click with a misspelt name still
// clicks somewhere.
RECT TestApp::Pos(const std::string& name) const {
    auto it = pos_.find(name);
    return it == pos_.end() ? RECT() : it->second;
}

POINT TestApp::Center(const std::string& name) const {
    RECT r = Pos(name);
    POINT p;
    p.x = (r.left + r.right) / 2;
    p.y = (r.top + r.bottom) / 2;
    return p;
}

bool XdoOn(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing_support::RunProgram(argv, 10000, "", {"DISPLAY=" + display});
    return r.finished && r.exitCode == 0;
}

bool TestApp::Xdo(const std::vector<std::string>& args) const {
    return XdoOn(server_.Display(), args);
}

bool TestApp::MoveTo(POINT p) const {
    // The place is relative to the window, and --sync waits for the pointer to arrive, so that a
    // following click lands there.
    return Xdo({"mousemove", "--sync", "--window", std::to_string(xid_), std::to_string(p.x),
                std::to_string(p.y)});
}

bool TestApp::Click(const std::string& name) const {
    return MoveTo(Center(name)) && Xdo({"click", "1"});
}

bool TestApp::Key(const std::string& key) const {
    // Focus and key go in one xdotool call, since the key is sent to whichever window has the
    // focus.
    return Xdo({"windowfocus", "--sync", std::to_string(xid_), "key", key});
}

bool TestApp::Grab(Picture& out) const {
    return GrabWindow(xid_, out);
}

bool TestApp::GrabWindow(unsigned long xid, Picture& out) const {
    return GrabWindowOn(server_.Display(), xid, out);
}

bool GrabWindowOn(const std::string& display, unsigned long xid, Picture& out) {
    XConnection c(display);
    if (!c.dpy)
        return false;
    auto old = XSetErrorHandler(&IgnoreErrors);
    XWindowAttributes attrs;
    // X refuses to read an unviewable window, hence the map state test first.
    bool ok = XGetWindowAttributes(c.dpy, xid, &attrs) && attrs.map_state == IsViewable &&
              ReadImage(c.dpy, xid, 0, 0, attrs.width, attrs.height, out);
    // Flushes out pending errors while they are still ignored; the handler serves the whole
    // process and must be put back.
    XSync(c.dpy, False);
    XSetErrorHandler(old);
    return ok;
}

// Reads the screen with all visible windows on it, where GrabWindow reads a single window.
bool TestApp::GrabRoot(Picture& out) const {
    XConnection c(server_.Display());
    if (!c.dpy)
        return false;
    return ReadImage(c.dpy, DefaultRootWindow(c.dpy), 0, 0, DisplayWidth(c.dpy, 0),
                     DisplayHeight(c.dpy, 0), out);
}

bool TestApp::OriginOf(unsigned long xid, int& x, int& y) const {
    XConnection c(server_.Display());
    if (!c.dpy)
        return false;
    Window child;
    // Translates the window's own (0, 0) into root coordinates, which gives its top-left corner on
    // the screen.
    return XTranslateCoordinates(c.dpy, xid, DefaultRootWindow(c.dpy), 0, 0, &x, &y, &child);
}

bool TestApp::WaitForPixel(POINT p, uint32_t rgb, int timeoutMs) const {
    return testing_support::WaitFor(
        [&] {
            Picture pic;
            return Grab(pic) && pic.At(p.x, p.y) == rgb;
        },
        timeoutMs);
}

// Gives 0 when the window cannot be queried.
int TestApp::Depth() const {
    XConnection c(server_.Display());
    XWindowAttributes attrs;
    if (!c.dpy || !XGetWindowAttributes(c.dpy, xid_, &attrs))
        return 0;
    return attrs.depth;
}

bool StartCompositor(const std::string& display, testing_support::Child& compositor) {
    if (!compositor.Start({"/usr/bin/xcompmgr"}, "", "", {"DISPLAY=" + display}))
        return false;
    XConnection c(display);
    // A compositor claims this selection for screen 0 once it is in charge; a started process
    // alone does not prove that.
    Atom cm = c.dpy ? XInternAtom(c.dpy, "_NET_WM_CM_S0", False) : 0;
    return testing_support::WaitFor([&] { return c.dpy && XGetSelectionOwner(c.dpy, cm) != 0; },
                                    5000);
}

std::string ScreenshotDir() {
    std::string dir = testing_support::BinDir() + "/../screenshots";
    // The result is ignored because the folder usually exists already; only the last path
    // component can be created.
    mkdir(dir.c_str(), 0755);
    return dir;
}

}  // namespace dui_test
