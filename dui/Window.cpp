/*
 * Runs top-level windows on GTK behind a Win32-style message interface. GTK signals enter
 * DuiWindowImpl's static handlers, become messages with packed parameters, and go through
 * ProcessMessage to PreMessage and then HandleMessage, which WindowImplBase extends with its own
 * handlers and the paint manager. Posted messages and timers carry a window's serial and look it
 * up in Registry when they fire, so they do nothing once the window is gone. ShowModal and
 * MessageLoop both turn GLib's default context and watch g_quit. Finding windows by class and
 * title asks the X server directly.
 */
#include "dui/Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dui/Attributes.h"
#include "dui/Control.h"
#include "dui/DuiLog.h"
#include "dui/SkinSource.h"
#include "dui/Utf8.h"
#include "platform/Resources.h"

using namespace dui;

// What a modal loop watches; it outlives the window object.
struct ModalState {
    // Set by each teardown path: the destructor, DestroyWindow and a refused WM_CREATE. Code
    // holding a copy of the shared pointer tests this before it touches the window again.
    bool destroyed = false;
    // The wParam of the latest WM_CLOSE, stored by ProcessMessage and returned by ShowModal; it
    // stays 0 if no close message came.
    int code = 0;
};

// The GTK side of one CWindowWnd. Its address is the user data of the signal handlers, so they
// must be disconnected before it is freed.
struct DuiWindowImpl {
    CWindowWnd* owner = nullptr;
    // Null once the window is destroyed; the methods of CWindowWnd test this to tell a live window
    // from a dead one.
    GtkWidget* widget = nullptr;
    uint64_t serial = 0;
    // May be one of our handles or a foreign one. It is looked up at each use, since the parent
    // can vanish first.
    HWND parent = nullptr;
    // Timer id to GLib source id. Each teardown path removes these sources before it drops the
    // window.
    std::map<UINT, guint> timers;
    std::shared_ptr<ModalState> modal = std::make_shared<ModalState>();
    bool composited = false;
    // True while the cut made by UpdateShape matches shapeSize; ResizeClient clears it to force a
    // new cut.
    bool shaped = false;
    SIZE shapeSize;
    bool dragging = false;
    // Pointer and window positions at the press that began a drag; OnMotion works from these fixed
    // origins.
    double dragRootX = 0, dragRootY = 0;
    int dragWinX = 0, dragWinY = 0;

    static gboolean OnDraw(GtkWidget* w, cairo_t* cr, gpointer self);
    static gboolean OnButtonPress(GtkWidget* w, GdkEventButton* e, gpointer self);
    static gboolean OnButtonRelease(GtkWidget* w, GdkEventButton* e, gpointer self);
    static gboolean OnMotion(GtkWidget* w, GdkEventMotion* e, gpointer self);
    static gboolean OnLeave(GtkWidget* w, GdkEventCrossing* e, gpointer self);
    static gboolean OnScroll(GtkWidget* w, GdkEventScroll* e, gpointer self);
    static gboolean OnKeyPress(GtkWidget* w, GdkEventKey* e, gpointer self);
    static gboolean OnDelete(GtkWidget* w, GdkEvent* e, gpointer self);
    static gboolean OnConfigure(GtkWidget* w, GdkEventConfigure* e, gpointer self);
    static gboolean OnMap(GtkWidget* w, GdkEvent* e, gpointer self);
    void UpdateShape();
};

namespace {

std::atomic<bool> g_quit{false};
// Starts at 1 and only counts up, so no handle of ours is null and a late message cannot reach a
// newer window.
std::atomic<uint64_t> g_nextSerial{1};
std::atomic<bool> g_uiThreadSet{false};
std::thread::id g_uiThread;

// Our windows by serial; touched on the UI thread only.
std::map<uint64_t, CWindowWnd*>& Registry() {
    static std::map<uint64_t, CWindowWnd*> registry;
    return registry;
}

// Handles carry the serial of one of our windows, or the X id of a foreign one.
HWND OwnHandle(uint64_t serial) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(serial << 1));
}
HWND ForeignHandle(unsigned long xid) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((static_cast<uint64_t>(xid) << 1) | 1));
}
bool IsForeign(HWND h) {
    return (reinterpret_cast<uintptr_t>(h) & 1) != 0;
}
uint64_t SerialOf(HWND h) {
    return IsForeign(h) ? 0 : reinterpret_cast<uintptr_t>(h) >> 1;
}
unsigned long XidOfForeign(HWND h) {
    return IsForeign(h) ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h) >> 1) : 0;
}

// Null for a null handle, a foreign one or a window already destroyed, so callers need no check of
// their own beforehand.
CWindowWnd* Lookup(HWND h) {
    if (!h || IsForeign(h))
        return nullptr;
    auto it = Registry().find(SerialOf(h));
    return it == Registry().end() ? nullptr : it->second;
}

// Starts GTK on the first call and remembers the outcome, so a failure is logged once and later
// calls just return false. The thread that succeeds here becomes the UI thread.
bool EnsureGtk() {
    static bool ok = false;
    static bool tried = false;
    if (tried)
        return ok;
    tried = true;
    ok = gtk_init_check(nullptr, nullptr);
    if (!ok) {
        DUI_LOG_E("no window system: the display cannot be opened");
        return false;
    }
    // The id is stored before the flag is raised, as IsUiThread reads the id only after it has
    // seen the flag.
    g_uiThread = std::this_thread::get_id();
    g_uiThreadSet = true;
    return ok;
}

Display* XDisplayOf(GtkWidget* widget) {
    GdkDisplay* d = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
    // GTK may run on a display that is not X11; callers then get null and skip their X calls.
    if (!d || !GDK_IS_X11_DISPLAY(d))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(d);
}

// Returns 0 until the widget is realized, because it has no window on the server before that.
unsigned long XidOf(GtkWidget* widget) {
    GdkWindow* w = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!w || !GDK_IS_X11_WINDOW(w))
        return 0;
    return GDK_WINDOW_XID(w);
}

// Packs x into the low 16 bits and y into the high 16, dropping fractions: (10, 20) gives
// 0x0014000A. Masking keeps a negative coordinate from spilling into the other half; -5 is stored
// as 0xFFFB.
LPARAM MakePoint(double x, double y) {
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    return static_cast<LPARAM>((static_cast<uint32_t>(iy & 0xFFFF) << 16) |
                               static_cast<uint32_t>(ix & 0xFFFF));
}

WPARAM VirtualKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return VK_RETURN;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Tab:
            return VK_TAB;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        default:
            break;
    }
    // Letters are folded to upper case because virtual key codes for letters and digits equal
    // their ASCII capitals and digits. GDK_KEY_b gives 1 + 'A', which is 'B'.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return keyval - GDK_KEY_a + 'A';
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) ||
        (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9))
        return keyval;
    return keyval & 0xFFFF;
}

// Holds the serial rather than a pointer, since the window may be freed between posting and
// delivery.
struct Posted {
    uint64_t serial;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

gboolean RunPosted(gpointer data) {
    auto* p = static_cast<Posted*>(data);
    auto it = Registry().find(p->serial);
    if (it != Registry().end())
        it->second->ProcessMessage(p->msg, p->wParam, p->lParam);
    // One delivery per post; removing the source also runs the deleter given in PostMessage, which
    // frees the Posted.
    return G_SOURCE_REMOVE;
}

struct TimerTag {
    uint64_t serial;
    UINT id;
};

// Delivers WM_TIMER until KillTimer or a teardown removes the source. The handler may destroy the
// window, so nothing of it is read after ProcessMessage returns.
gboolean RunTimer(gpointer data) {
    auto* t = static_cast<TimerTag*>(data);
    auto it = Registry().find(t->serial);
    if (it == Registry().end())
        return G_SOURCE_REMOVE;
    it->second->ProcessMessage(WM_TIMER, t->id, 0);
    return G_SOURCE_CONTINUE;
}

// The X connection to ask about windows: GTK's once it runs, else one of our own.
struct XConnection {
    XConnection() {
        if (gdk_display_get_default()) {
            // GTK's connection is borrowed and must not be closed here, so own stays false. On a
            // display other than X11 dpy stays null and callers give up.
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
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* dpy = nullptr;
    bool own = false;
};

// X errors from windows that vanish while we look are expected, not fatal.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Finds where a window lies on the root, in X coordinates and without its border. It fails for a
// window that is not viewable or no longer exists, and leaves r untouched then.
bool WindowRectOf(HWND h, RECT& r) {
    XConnection x;
    if (!x.dpy)
        return false;
    unsigned long xid = 0;
    if (CWindowWnd* own = Lookup(h)) {
        xid = own->GetNativeId();
    } else {
        xid = XidOfForeign(h);
    }
    if (!xid)
        return false;
    // Flushes earlier requests first, so that their errors still reach the old handler. The
    // handler is process-wide, hence the second sync before it is put back: errors from the
    // requests in between must arrive while they are still ignored.
    XSync(x.dpy, False);
    int (*oldHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&IgnoreXError);
    XWindowAttributes attrs;
    bool ok = XGetWindowAttributes(x.dpy, xid, &attrs) && attrs.map_state == IsViewable;
    int rx = 0, ry = 0;
    Window child;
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

}  // namespace

unsigned long CWindowWnd::GetNativeId() const {
    return impl_ ? XidOf(impl_->widget) : 0;
}

// ---- event translation ----

gboolean DuiWindowImpl::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CPaintManagerUI* pm = impl->owner->GetPaintManager();
    cairo_save(cr);
    // SOURCE replaces the old pixels, alpha included. With the default operator, painting a fully
    // clear colour would change nothing and earlier frames would show through. The restore gives
    // Paint the normal operator back.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (impl->composited) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    if (pm)
        pm->Paint(cr);
    return TRUE;
}

// Applies only to a transparent skin on a screen without a compositor. The cut is kept until the
// size changes or ResizeClient clears shaped, because it costs a full render of the controls.
void DuiWindowImpl::UpdateShape() {
    CPaintManagerUI* pm = owner->GetPaintManager();
    if (!pm || !pm->IsBackgroundTransparent() || composited || !widget)
        return;
    SIZE size = pm->GetClientSize();
    if (shaped && size.cx == shapeSize.cx && size.cy == shapeSize.cy)
        return;
    DuiImage image;
    if (!pm->Render(image))
        return;
    // Without a compositor an RGBA window shows black where it is clear: cut
    // the window to the pixels that are mostly opaque instead.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, image.width, image.height);
    unsigned char* data = cairo_image_surface_get_data(mask);
    int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < image.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            if ((image.At(x, y) >> 24) >= 128) {
                // An A1 surface packs 32 pixels to a word in the machine's own bit order. Pixel 35
                // is bit 3 of word 1, counted from the low end on little-endian machines and from
                // the high end on others.
                int word = x / 32, bit = x % 32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                row[word] |= 1u << bit;
#else
                row[word] |= 0x80000000u >> bit;
#endif
            }
        }
    }
    // The pixels were written behind cairo's back, so it has to be told before the surface is read
    // again.
    cairo_surface_mark_dirty(mask);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(widget, region);
    // The input region matches the visible one, so clicks on the cut-away parts go to whatever
    // lies beneath.
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
    shaped = true;
    shapeSize = size;
}

// Sorts a left press into a double click, the start of a drag or a plain WM_LBUTTONDOWN. A handler
// may free the window during ProcessMessage, so neither impl nor wnd is used after it.
gboolean DuiWindowImpl::OnButtonPress(GtkWidget* w, GdkEventButton* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CWindowWnd* wnd = impl->owner;
    if (!wnd->IsInputEnabled() || e->button != 1)
        return TRUE;
    CPaintManagerUI* pm = wnd->GetPaintManager();
    POINT pt;
    pt.x = static_cast<int>(e->x);
    pt.y = static_cast<int>(e->y);
    bool caption = pm && pm->IsCaptionPoint(pt);
    if (e->type == GDK_2BUTTON_PRESS) {
        wnd->ProcessMessage(caption ? WM_NCLBUTTONDBLCLK : WM_LBUTTONDBLCLK, 0,
                            MakePoint(e->x, e->y));
        return TRUE;
    }
    // GDK also reports triple clicks as an event of their own; the plain press that came with it
    // has already been handled.
    if (e->type != GDK_BUTTON_PRESS)
        return TRUE;
    if (caption) {
        // Moved by hand rather than by the window manager: it works without one.
        impl->dragging = true;
        // Root coordinates are needed because those relative to the window shift as the window
        // itself moves.
        impl->dragRootX = e->x_root;
        impl->dragRootY = e->y_root;
        gtk_window_get_position(GTK_WINDOW(w), &impl->dragWinX, &impl->dragWinY);
        return TRUE;
    }
    wnd->ProcessMessage(WM_LBUTTONDOWN, 0, MakePoint(e->x, e->y));
    return TRUE;
}

gboolean DuiWindowImpl::OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    if (e->button != 1)
        return TRUE;
    // The press that began the drag was never sent as a message, so its release is swallowed too;
    // otherwise the controls would see an up without a down.
    if (impl->dragging) {
        impl->dragging = false;
        return TRUE;
    }
    if (!impl->owner->IsInputEnabled())
        return TRUE;
    impl->owner->ProcessMessage(WM_LBUTTONUP, 0, MakePoint(e->x, e->y));
    return TRUE;
}

gboolean DuiWindowImpl::OnMotion(GtkWidget* w, GdkEventMotion* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    if (impl->dragging) {
        // Measured from the start of the drag, not from the last event, so rounding does not add
        // up. A window at 100, pressed at 500 with the pointer now at 530, goes to 130.
        int x = impl->dragWinX + static_cast<int>(e->x_root - impl->dragRootX);
        int y = impl->dragWinY + static_cast<int>(e->y_root - impl->dragRootY);
        gtk_window_move(GTK_WINDOW(w), x, y);
        return TRUE;
    }
    if (!impl->owner->IsInputEnabled())
        return TRUE;
    impl->owner->ProcessMessage(WM_MOUSEMOVE, 0, MakePoint(e->x, e->y));
    return TRUE;
}

gboolean DuiWindowImpl::OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    // Grabs and ungrabs also produce crossing events although the pointer has not left, and those
    // must not clear the hot control.
    if (e->mode != GDK_CROSSING_NORMAL)
        return FALSE;
    // Sent even while input is disabled, so that a control behind a modal window can still lose
    // its highlight.
    impl->owner->ProcessMessage(WM_MOUSELEAVE, 0, MakePoint(e->x, e->y));
    return TRUE;
}

gboolean DuiWindowImpl::OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    if (!impl->owner->IsInputEnabled())
        return TRUE;
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP) {
        delta = 120;
    } else if (e->direction == GDK_SCROLL_DOWN) {
        delta = -120;
    } else if (e->direction == GDK_SCROLL_SMOOTH) {
        // GDK counts downward scrolling as positive while the message counts upward as positive,
        // hence the minus sign. A delta_y of -0.5 gives 60, half a notch.
        delta = static_cast<int>(-e->delta_y * 120);
    }
    if (delta == 0)
        return TRUE;
    // The signed delta travels in the high word of wParam. For -120 the 16 bits are 0xFF88, so
    // wParam is 0xFF880000; the unsigned step prevents sign extension into higher bits.
    WPARAM wp = static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16;
    impl->owner->ProcessMessage(WM_MOUSEWHEEL, wp, MakePoint(e->x, e->y));
    return TRUE;
}

gboolean DuiWindowImpl::OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    if (!impl->owner->IsInputEnabled())
        return TRUE;
    impl->owner->ProcessMessage(WM_KEYDOWN, VirtualKey(e->keyval), 0);
    return TRUE;
}

gboolean DuiWindowImpl::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    // The code is 0 here, so a modal window closed through the window manager returns 0 unless a
    // later close carries another.
    static_cast<DuiWindowImpl*>(self)->owner->ProcessMessage(WM_CLOSE, 0, 0);
    return TRUE;  // the window decides; the base handling destroys it
}

gboolean DuiWindowImpl::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CPaintManagerUI* pm = impl->owner->GetPaintManager();
    if (pm) {
        SIZE old = pm->GetClientSize();
        // ResizeClient has already told the paint manager its new size, so the event that echoes
        // it is ignored here and causes no second layout.
        if (old.cx != e->width || old.cy != e->height) {
            pm->SetClientSize(e->width, e->height);
            impl->UpdateShape();
        }
    }
    return FALSE;
}

gboolean DuiWindowImpl::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<DuiWindowImpl*>(self)->owner->ProcessMessage(WM_SHOWWINDOW, 1, 0);
    return FALSE;
}

// ---- CWindowWnd ----

CWindowWnd::CWindowWnd() = default;

// Covers an object deleted while its window still lives. Setting destroyed releases a ShowModal
// loop that is still waiting on it.
CWindowWnd::~CWindowWnd() {
    if (impl_ && impl_->widget) {
        // Gone without a destroy message: the object is half torn down already.
        for (auto& t : impl_->timers)
            g_source_remove(t.second);
        impl_->timers.clear();
        Registry().erase(impl_->serial);
        impl_->modal->destroyed = true;
        GtkWidget* w = impl_->widget;
        impl_->widget = nullptr;
        // Disconnected before the widget is destroyed, as destruction may emit signals whose user
        // data is about to be freed.
        g_signal_handlers_disconnect_by_data(w, impl_.get());
        gtk_widget_destroy(w);
    }
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, uint32_t style, uint32_t exStyle, int x,
                        int y, int cx, int cy, void* menu) {
    (void)menu;
    // A second call on a live window returns its handle and ignores the new arguments. After
    // destruction the call builds a fresh impl with a new serial.
    if (impl_ && impl_->widget)
        return hwnd_;
    if (!EnsureGtk())
        return nullptr;
    impl_ = std::make_unique<DuiWindowImpl>();
    impl_->owner = this;
    impl_->parent = parent;
    impl_->serial = g_nextSerial++;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->widget = w;
    std::string title = WideToUtf8(name ? name : L"");
    gtk_window_set_title(GTK_WINDOW(w), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_widget_set_app_paintable(w, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(w);
    // The visual has to be chosen before the widget is realized. Its outcome also decides between
    // clear drawing in OnDraw and cutting in UpdateShape.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(w, rgba);
        impl_->composited = true;
    }
    if (exStyle & WS_EX_TOPMOST)
        gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
    if (exStyle & WS_EX_TOOLWINDOW) {
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(w), GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                 GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK |
                                 GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
    DuiWindowImpl* impl = impl_.get();
    g_signal_connect(w, "draw", G_CALLBACK(&DuiWindowImpl::OnDraw), impl);
    g_signal_connect(w, "button-press-event", G_CALLBACK(&DuiWindowImpl::OnButtonPress), impl);
    g_signal_connect(w, "button-release-event", G_CALLBACK(&DuiWindowImpl::OnButtonRelease), impl);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(&DuiWindowImpl::OnMotion), impl);
    g_signal_connect(w, "leave-notify-event", G_CALLBACK(&DuiWindowImpl::OnLeave), impl);
    g_signal_connect(w, "scroll-event", G_CALLBACK(&DuiWindowImpl::OnScroll), impl);
    g_signal_connect(w, "key-press-event", G_CALLBACK(&DuiWindowImpl::OnKeyPress), impl);
    g_signal_connect(w, "delete-event", G_CALLBACK(&DuiWindowImpl::OnDelete), impl);
    g_signal_connect(w, "configure-event", G_CALLBACK(&DuiWindowImpl::OnConfigure), impl);
    g_signal_connect(w, "map-event", G_CALLBACK(&DuiWindowImpl::OnMap), impl);

    if (CWindowWnd* own = Lookup(parent)) {
        if (own->impl_ && own->impl_->widget)
            gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(own->impl_->widget));
    }
    // Creates the X window without showing it, so that the class hint and the parent can be set
    // before it is mapped.
    gtk_widget_realize(w);
    if (Display* dpy = XDisplayOf(w)) {
        // Our class names are the windows' WM_CLASS, so that FindWindowW finds them.
        std::string cls = WideToUtf8(GetWindowClassName() ? GetWindowClassName() : L"");
        XClassHint hint;
        hint.res_name = const_cast<char*>(cls.c_str());
        hint.res_class = const_cast<char*>(cls.c_str());
        XSetClassHint(dpy, XidOf(w), &hint);
        // GTK can only link its own windows, so a parent from another process is set through X.
        if (IsForeign(parent))
            XSetTransientForHint(dpy, XidOf(w), XidOfForeign(parent));
    }
    // Registered and given a handle before WM_CREATE, because creation handlers may already post
    // messages or look the window up.
    Registry()[impl_->serial] = this;
    hwnd_ = OwnHandle(impl_->serial);
    if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT)
        ResizeClient(cx, cy);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        gtk_window_move(GTK_WINDOW(w), x, y);

    // The handler of WM_CREATE may destroy the window and even free this object; after the call
    // only this copy tells whether members may still be read.
    std::shared_ptr<ModalState> state = impl_->modal;
    // A result of -1 refuses the window. It is then taken down here without WM_DESTROY or
    // OnFinalMessage, and the caller just gets null.
    if (ProcessMessage(WM_CREATE, 0, 0) == -1) {
        if (!state->destroyed) {
            impl_->modal->destroyed = true;
            for (auto& t : impl_->timers)
                g_source_remove(t.second);
            impl_->timers.clear();
            Registry().erase(impl_->serial);
            GtkWidget* widget = impl_->widget;
            impl_->widget = nullptr;
            g_signal_handlers_disconnect_by_data(widget, impl_.get());
            gtk_widget_destroy(widget);
            hwnd_ = nullptr;
        }
        return nullptr;
    }
    // The handler accepted the creation but closed the window itself, so there is no handle left
    // to return.
    if (state->destroyed)
        return nullptr;
    if (style & WS_VISIBLE)
        ShowWindow(true, true);
    return hwnd_;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (!impl_ || !impl_->widget)
        return;
    if (!show) {
        gtk_widget_hide(impl_->widget);
        return;
    }
    // Cut before showing, so that an uncomposited window does not appear first as a full
    // rectangle.
    impl_->UpdateShape();
    gtk_widget_show(impl_->widget);
    if (takeFocus)
        gtk_window_present(GTK_WINDOW(impl_->widget));
}

// Blocks until the window is destroyed or a quit is requested, with the parent's input off
// meanwhile; a foreign parent is left alone. Returns -1 when there is no window. The object may be
// freed inside the loop, so only locals are used from there on.
int CWindowWnd::ShowModal() {
    if (!impl_ || !impl_->widget)
        return -1;
    std::shared_ptr<ModalState> state = impl_->modal;
    HWND ownerHandle = impl_->parent;
    if (CWindowWnd* owner = Lookup(ownerHandle))
        owner->EnableInput(false);
    ShowWindow(true, true);
    // Like a nested message loop: a quit request ends it and stays pending for
    // the outer loop.
    while (!state->destroyed && !g_quit.load())
        g_main_context_iteration(nullptr, TRUE);
    // Looked up again because the parent may have been destroyed while the loop ran.
    if (CWindowWnd* owner = Lookup(ownerHandle))
        owner->EnableInput(true);
    return state->code;
}

void CWindowWnd::Close(int code) {
    // Posted rather than sent, so a handler that calls Close finishes before the window goes away.
    PostMessage(WM_CLOSE, static_cast<WPARAM>(code), 0);
}

// Centres over the parent, or within the monitor's work area when there is no parent or it cannot
// be measured. On a work area 1920 wide starting at 0, a window of 400 lands at x = 760.
void CWindowWnd::CenterWindow() {
    if (!impl_ || !impl_->widget)
        return;
    GtkWindow* w = GTK_WINDOW(impl_->widget);
    int width = 0, height = 0;
    if (CPaintManagerUI* pm = GetPaintManager()) {
        width = pm->GetClientSize().cx;
        height = pm->GetClientSize().cy;
    }
    // The paint manager may have no size yet, in which case GTK's idea of the window size is used.
    if (width <= 0 || height <= 0)
        gtk_window_get_size(w, &width, &height);
    GdkDisplay* display = gtk_widget_get_display(impl_->widget);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    RECT ref;
    if (!impl_->parent || !WindowRectOf(impl_->parent, ref)) {
        ref.left = area.x;
        ref.top = area.y;
        ref.right = area.x + area.width;
        ref.bottom = area.y + area.height;
    }
    int x = ref.left + (Width(ref) - width) / 2;
    int y = ref.top + (Height(ref) - height) / 2;
    // Keep the window on the screen even when the owner hangs off its edge.
    if (area.width > 0) {
        // The far edges are tested first and the near ones last, so a window larger than the area
        // keeps its top left corner visible. With a width of 1200 on an area of 1024 at 0, x
        // becomes -176 and then 0.
        if (x + width > area.x + area.width)
            x = area.x + area.width - width;
        if (y + height > area.y + area.height)
            y = area.y + area.height - height;
        if (x < area.x)
            x = area.x;
        if (y < area.y)
            y = area.y;
    }
    gtk_window_move(w, x, y);
}

void CWindowWnd::SetIcon(unsigned resourceId) {
    if (!impl_ || !impl_->widget)
        return;
    platform::ResourceBlob blob;
    // A missing icon resource is passed over silently, while one that cannot be decoded is logged;
    // the window keeps its current icon either way.
    if (!platform::FindModuleResource(CPaintManagerUI::GetInstance(), "ICON",
                                      static_cast<int>(resourceId), blob))
        return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, blob.data, blob.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        // The loader owns this pixbuf. The window takes its own reference, so the loader can be
        // released below.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(GTK_WINDOW(impl_->widget), pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        DUI_LOG_E("icon %u is not a usable image", resourceId);
    }
    g_object_unref(loader);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!impl_ || !impl_->widget)
        return;
    cx = std::clamp(cx, 1, kMaxExtent);
    cy = std::clamp(cy, 1, kMaxExtent);
    // Create makes the window non-resizable, and GTK sizes such a window by its size request, so
    // the resize call alone would not be enough.
    gtk_widget_set_size_request(impl_->widget, cx, cy);
    gtk_window_resize(GTK_WINDOW(impl_->widget), cx, cy);
    // Told at once rather than on the configure event, so that the layout is right before the
    // window is first shown.
    if (CPaintManagerUI* pm = GetPaintManager())
        pm->SetClientSize(cx, cy);
    impl_->shaped = false;
}

void CWindowWnd::EnableInput(bool on) {
    inputEnabled_ = on;
    if (!on) {
        // Without this, a window disabled in the middle of a drag would go on following the
        // pointer.
        if (impl_)
            impl_->dragging = false;
        // Leave no control hot or pressed behind the modal window.
        ProcessMessage(WM_MOUSELEAVE, 0, 0);
    }
}

void CWindowWnd::Invalidate() {
    if (impl_ && impl_->widget)
        gtk_widget_queue_draw(impl_->widget);
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ProcessMessage(msg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(hwnd_, msg, wParam, lParam);
}

bool CWindowWnd::SetTimer(UINT id, UINT elapseMs) {
    if (!impl_ || !impl_->widget)
        return false;
    // Setting an id that is already running restarts it, so each id has at most one source. The
    // tag belongs to the source, and the deleter frees it however the source ends.
    KillTimer(id);
    auto* tag = new TimerTag{impl_->serial, id};
    impl_->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs, &RunTimer, tag,
                                           [](gpointer p) { delete static_cast<TimerTag*>(p); });
    return true;
}

// May be called from the timer's own handler: GLib lets a running source be removed and then
// disregards what RunTimer returns.
bool CWindowWnd::KillTimer(UINT id) {
    if (!impl_)
        return false;
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end())
        return false;
    g_source_remove(it->second);
    impl_->timers.erase(it);
    return true;
}

LRESULT CWindowWnd::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!impl_)
        return 0;
    std::shared_ptr<ModalState> state = impl_->modal;
    // Stored before any handler runs, so the code is kept even if PreMessage takes the message
    // over or the window is freed.
    if (msg == WM_CLOSE)
        state->code = static_cast<int>(wParam);
    bool handled = false;
    LRESULT r = PreMessage(msg, wParam, lParam, handled);
    // PreMessage may have destroyed the window; calling the virtual HandleMessage on it then could
    // touch a freed object.
    if (handled || state->destroyed)
        return r;
    return HandleMessage(msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    (void)wParam;
    (void)lParam;
    if (msg == WM_CLOSE)
        DestroyWindow();
    return 0;
}

LRESULT CWindowWnd::PreMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

void CWindowWnd::DestroyWindow() {
    if (!impl_ || !impl_->widget || impl_->modal->destroyed)
        return;
    std::shared_ptr<ModalState> state = impl_->modal;
    HWND h = hwnd_;
    // Sent while the widget, the handle and the registry entry still exist, so handlers can use
    // them. The destroyed flag is raised only afterwards, since ProcessMessage would otherwise
    // stop before HandleMessage.
    ProcessMessage(WM_DESTROY, 0, 0);
    state->destroyed = true;
    for (auto& t : impl_->timers)
        g_source_remove(t.second);
    impl_->timers.clear();
    Registry().erase(impl_->serial);
    GtkWidget* w = impl_->widget;
    impl_->widget = nullptr;
    g_signal_handlers_disconnect_by_data(w, impl_.get());
    gtk_widget_destroy(w);
    hwnd_ = nullptr;
    // Last: the final message may free this object.
    OnFinalMessage(h);
}

// ---- process-wide calls ----

void CPaintManagerUI::MessageLoop() {
    for (;;) {
        // Takes the request and clears it, so a later loop can run again. A quit requested before
        // the loop starts ends it at once.
        if (g_quit.exchange(false))
            return;
        g_main_context_iteration(nullptr, TRUE);
    }
}

void PostQuitMessage(int code) {
    (void)code;
    // The flag goes up before the wake-up. A loop blocked in g_main_context_iteration then returns
    // and finds it set.
    g_quit.store(true);
    g_main_context_wakeup(nullptr);
}

// True means queued, not that the window exists. Only the bits of the handle are read, never
// Registry, because the lookup happens in RunPosted. All posts share one priority and so arrive in
// the order they were made.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd || IsForeign(hwnd))
        return false;
    auto* p = new Posted{SerialOf(hwnd), msg, wParam, lParam};
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunPosted, p,
                    [](gpointer d) { delete static_cast<Posted*>(d); });
    return true;
}

// The callback argument is ignored: expiry is always reported as WM_TIMER to the window. Fails for
// foreign handles, as does KillTimer.
bool SetTimer(HWND hwnd, UINT id, UINT elapseMs, void*) {
    CWindowWnd* w = Lookup(hwnd);
    return w && w->SetTimer(id, elapseMs);
}

bool KillTimer(HWND hwnd, UINT id) {
    CWindowWnd* w = Lookup(hwnd);
    return w && w->KillTimer(id);
}

bool IsWindow(HWND hwnd) {
    if (!hwnd)
        return false;
    if (!IsForeign(hwnd))
        return Lookup(hwnd) != nullptr;
    // A foreign handle has no registry entry, so it counts as a window only while the server
    // reports it viewable.
    RECT r;
    return WindowRectOf(hwnd, r);
}

bool IsUiThread() {
    // False on every thread until GTK has been started by the first successful Create.
    return g_uiThreadSet && std::this_thread::get_id() == g_uiThread;
}

namespace {

bool ClassMatches(Display* dpy, Window w, const std::string& cls) {
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(dpy, w, &hint))
        return false;
    // Compares the class part of WM_CLASS, not the name part. Xlib allocates both strings, so each
    // is freed whether or not it matched.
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
    // The UTF-8 title is preferred; the older WM_NAME is consulted only when this property is
    // absent.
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

// Finds a visible window by exact class and, unless windowName is null, exact title. The result
// may belong to this process or to another one.
HWND FindWindowW(const wchar_t* className, const wchar_t* windowName) {
    if (!className)
        return nullptr;
    XConnection x;
    Display* dpy = x.dpy;
    if (!dpy)
        return nullptr;
    const std::string cls = WideToUtf8(className);
    const std::string title = windowName ? WideToUtf8(windowName) : std::string();
    XSync(dpy, False);
    int (*oldHandler)(Display*, XErrorEvent*) = XSetErrorHandler(&IgnoreXError);
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    unsigned long found = 0;
    if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
        // Top-level windows are children of the root, or one level down inside
        // a window manager's frame.
        for (unsigned int i = n; i-- > 0 && !found;) {
            XWindowAttributes attrs;
            if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable)
                continue;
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
                    found = c;
                    break;
                }
            }
        }
        if (children)
            XFree(children);
    }
    XSync(dpy, False);
    XSetErrorHandler(oldHandler);
    if (!found)
        return nullptr;
    // A window of ours must come back as its own handle, since a foreign handle to it could not
    // receive messages.
    for (auto& entry : Registry()) {
        if (entry.second->GetNativeId() == found)
            return entry.second->GetHWND();
    }
    return ForeignHandle(found);
}

// ---- WindowImplBase ----

class WindowImplBase::Factory : public IDialogBuilderCallback {
  public:
    explicit Factory(WindowImplBase* w) : w_(w) {}
    // Passes unknown class names from the layout to the window, which can then supply its own
    // controls. The adapter lives on OnCreate's stack and serves only the LoadSkin call.
    CControlUI* CreateControl(const wchar_t* className) override {
        return w_->CreateControl(className);
    }

  private:
    WindowImplBase* w_;
};

WindowImplBase::~WindowImplBase() {
    m_PaintManager.RemoveNotifier(this);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType == L"click")
        OnClick(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::PreMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    // The filter takes part only once the controls exist, as the window's own
    // creation messages are no business of it.
    if (!created_) {
        handled = false;
        return 0;
    }
    return MessageHandler(msg, wParam, lParam, handled);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

// Loads the layout, sizes the window from it and then opens it to notifications and the message
// filter. InitWindow comes last, so it finds the controls in place.
LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    m_PaintManager.SetWindow(this);
    // The archive is shared by the whole process. It is switched only if this window names another
    // id, because a switch drops the decoded images, and an archive supplied in memory takes
    // precedence.
    if (GetResourceType() == UILIB_ZIPRESOURCE && GetResourceID() != 0 &&
        CPaintManagerUI::GetResourceZipId() != GetResourceID() &&
        !CPaintManagerUI::HasResourceZipMemory())
        CPaintManagerUI::SetResourceZip(GetResourceID());
    std::wstring file = GetSkinFolder().str() + GetSkinFile().str();
    Factory factory(this);
    if (!m_PaintManager.LoadSkin(file.c_str(), &factory)) {
        DUI_LOG_E("window %s not created: its layout failed",
                  WideToUtf8(GetWindowClassName() ? GetWindowClassName() : L"").c_str());
        // HandleMessage hands this straight back to Create, which then takes the window down.
        return -1;
    }
    SIZE size = m_PaintManager.GetInitSize();
    // A layout that gives no usable size falls back to 400 by 300.
    if (size.cx <= 0 || size.cy <= 0) {
        size.cx = 400;
        size.cy = 300;
    }
    ResizeClient(size.cx, size.cy);
    m_PaintManager.AddNotifier(this);
    created_ = true;
    InitWindow();
    return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    DestroyWindow();
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnTimer(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

// Offers a message to the matching On* method, then HandleCustomMessage, then the paint manager,
// and last to the base class; the first that handles it ends the chain.
LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT r = 0;
    switch (msg) {
        case WM_CREATE:
            return OnCreate(msg, wParam, lParam, handled);
        case WM_CLOSE:
            r = OnClose(msg, wParam, lParam, handled);
            break;
        case WM_DESTROY:
            r = OnDestroy(msg, wParam, lParam, handled);
            break;
        case WM_KEYDOWN:
            r = OnKeyDown(msg, wParam, lParam, handled);
            break;
        case WM_TIMER:
            r = OnTimer(msg, wParam, lParam, handled);
            break;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the caption never maximises the window.
            return 0;
        default:
            break;
    }
    // After OnClose the object may already be freed, so this path reads only locals.
    if (handled)
        return r;
    r = HandleCustomMessage(msg, wParam, lParam, handled);
    if (handled)
        return r;
    LRESULT pmResult = 0;
    if (m_PaintManager.MessageHandler(msg, wParam, lParam, pmResult)) {
        // Last step: a receiver may destroy the window.
        m_PaintManager.FlushNotifications();
        return pmResult;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}
