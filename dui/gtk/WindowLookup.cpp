// Asking the X server about top-level windows: finding one by its class and
// title, whether a handle still names a window, and where a window is.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dui/Utf8.h"
#include "dui/gtk/WindowImpl.h"

using namespace dui;
using namespace dui::window;

namespace {

// Borrows GDK's connection when GDK has a default display, and otherwise opens one that lasts as
// long as this object, so a lookup can run before GTK is started. dpy stays null when GDK's
// display is not an X11 one, when DISPLAY is unset or when opening fails, so each user tests it
// first.
struct XConnection {
    XConnection() {
        if (gdk_display_get_default()) {
            dpy = XDisplayOf(nullptr);
        } else if (const char* env = std::getenv("DISPLAY"); env && *env) {
            dpy = XOpenDisplay(nullptr);
            own = dpy != nullptr;
        }
    }
    ~XConnection() {
        if (own)
            XCloseDisplay(dpy);
    }
    // A copy would close the same connection a second time.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* dpy = nullptr;
    bool own = false;
};

// X errors from windows that vanish while we look are expected, not fatal.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

bool ClassMatches(Display* dpy, Window w, const std::string& cls) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    // Compares the class part of WM_CLASS, not the instance name, exactly and with case. Xlib
    // allocates the two strings separately, so each is freed by itself, after the comparison.
    bool match = hint.res_class && cls == hint.res_class;
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

bool TitleMatches(Display* dpy, Window w, const std::string& title) {
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    // A _NET_WM_NAME that yields data decides alone; the older WM_NAME is asked only without it.
    // The length 4096 counts 32-bit units, so at most 16384 bytes are read.
    if (XGetWindowProperty(dpy, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        match = title == std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
        return match;
    }
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        match = title == name;
        XFree(name);
    }
    return match;
}

}  // namespace

namespace dui::window {

bool WindowRectOf(HWND h, RECT& r) {
    XConnection x;
    if (!x.dpy)
        return false;
    unsigned long xid = 0;
    if (CWindowWnd* own = Lookup(h)) {
        xid = own->GetNativeId();
    } else {
        // Gives 0 for a null handle and for one of our own whose window has left the registry, so
        // both end as a failure below.
        xid = XidOfForeign(h);
    }
    if (!xid)
        return false;
    // The error handler is process-wide and X errors arrive late. This sync delivers those of
    // earlier requests to the old handler; the one before the handler is restored keeps this
    // query's errors away from it.
    XSync(x.dpy, False);
    int (*oldHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&IgnoreXError);
    XWindowAttributes attrs;
    // The attributes are filled in only when the call succeeds, so map_state must be tested
    // second.
    bool ok = XGetWindowAttributes(x.dpy, xid, &attrs) && attrs.map_state == IsViewable;
    int rx = 0, ry = 0;
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. With a borderless frame at (100, 50) and the window at (4, 24) inside it, translating
    // (0, 0) to the root gives (104, 74); a width of 640 then makes right 744.
    if (ok)
        ok = XTranslateCoordinates(x.dpy, xid, DefaultRootWindow(x.dpy), 0, 0, &rx, &ry, &child);
    XSync(x.dpy, False);
    XSetErrorHandler(oldHandler);
    if (!ok)
        return false;
    r.left = rx;
    r.top = ry;
    r.right = rx + attrs.width;
    r.bottom = ry + attrs.height;
    return true;
}

}  // namespace dui::window

bool IsWindow(HWND hwnd) {
    if (!hwnd)
        return false;
    // A window of ours counts while it is registered, shown or not; a foreign one has to be
    // viewable.
    if (!IsForeign(hwnd))
        return Lookup(hwnd) != nullptr;
    RECT r{};
    return WindowRectOf(hwnd, r);
}

HWND FindWindowW(const wchar_t* className, const wchar_t* windowName) {
    if (!className)
        return nullptr;
    XConnection x;
    Display* dpy = x.dpy;
    if (!dpy)
        return nullptr;
    const std::string cls = WideToUtf8(className);
    // A null windowName accepts any title; the empty string made here is then not compared.
    const std::string title = windowName ? WideToUtf8(windowName) : std::string();
    XSync(dpy, False);
    int (*oldHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&IgnoreXError);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    unsigned long found = 0;
    if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
        // Top-level windows are children of the root, or one level down inside
        // a window manager's frame. A window that is not mapped (its program
        // sits in the tray) still counts; a mapped one wins over it, and the
        // topmost wins among equals.
        unsigned long hidden = 0;
        // XQueryTree lists children from bottom to top, so counting down meets the topmost first:
        // with n = 3 the order is 2, 1, 0. The first viewable match ends the search.
        for (unsigned int i = n; i-- > 0 && !found;) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.c_class == InputOnly ||
                attrs.override_redirect)
                continue;
            const bool viewable = attrs.map_state == IsViewable;
            // The unmapped match already held is higher in the stack, so only a viewable window
            // can still beat it.
            if (!viewable && hidden)
                continue;
            // The outer window is tried before its children, and its own map state stands for them
            // all.
            std::vector<Window> candidates{children[i]};
            Window r2, p2, *inner = nullptr;
            unsigned int m = 0;
            if (XQueryTree(dpy, children[i], &r2, &p2, &inner, &m)) {
                for (unsigned int j = 0; j < m; ++j)
                    candidates.push_back(inner[j]);
                if (inner)
                    XFree(inner);
            }
            for (Window c : candidates) {
                if (ClassMatches(dpy, c, cls) && (!windowName || TitleMatches(dpy, c, title))) {
                    if (viewable) {
                        found = c;
                    } else {
                        hidden = c;
                    }
                    break;
                }
            }
        }
        // With an unmapped match above a viewable one, the first went into hidden and the second
        // into found, so the viewable one is returned.
        if (!found)
            found = hidden;
        if (children)
            XFree(children);
    }
    XSync(dpy, False);
    XSetErrorHandler(oldHandler);
    if (!found)
        return nullptr;
    // A window of this process gets its own handle back, because Lookup returns null for a foreign
    // one.
    for (auto& entry : Registry()) {
        if (entry.second->GetNativeId() == found)
            return entry.second->GetHWND();
    }
    return ForeignHandle(found);
}
