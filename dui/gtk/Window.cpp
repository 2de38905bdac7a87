// CWindowWnd: creating, showing, placing, sizing and destroying a native
// top-level window, and the entry every message goes through.
#include <gdk/gdkx.h>

#include <algorithm>
#include <string>

#include "dui/Attributes.h"
#include "dui/DuiLog.h"
#include "dui/Utf8.h"
#include "dui/gtk/WindowImpl.h"
#include "platform/Resources.h"

using namespace dui;
using namespace dui::window;

// Creates a borderless GTK top-level window and keeps it tied to its CWindowWnd until it is torn
// down. Create builds the widget, connects the event handlers, enters the object in the registry
// under its serial and then sends WM_CREATE. Messages run through ProcessMessage, which offers
// them to PreMessage first and to HandleMessage if they are still unhandled. WM_CLOSE leads to
// DestroyWindow, then ReleaseNative and last OnFinalMessage. A handler may destroy the window, or
// even free the object, in the middle of a call, so callers hold their own reference to the shared
// ModalState and read its destroyed flag before touching members again.
void DuiWindowImpl::ReleaseNative() {
    // Sources still attached to the main loop would fire later for a window that is gone.
    for (auto& t : timers)
        g_source_remove(t.second);
    timers.clear();
    Registry().erase(serial);
    modal->destroyed = true;
    // The member is cleared before the widget is destroyed, so code reached during the destruction
    // already finds no window and returns early.
    GtkWidget* w = widget;
    widget = nullptr;
    if (w) {
        // The handlers were connected with this object as their data; cutting them first keeps
        // gtk_widget_destroy from calling back into it.
        g_signal_handlers_disconnect_by_data(w, this);
        gtk_widget_destroy(w);
    }
}

unsigned long CWindowWnd::GetNativeId() const {
    return impl_ ? XidOf(impl_->widget) : 0;
}

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    if (impl_ && impl_->widget) {
        // Gone without a destroy message: the object is half torn down already.
        impl_->ReleaseNative();
    }
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, uint32_t style, uint32_t exStyle, int x,
                        int y, int cx, int cy, void* menu) {
    (void)menu;
    // A second call on a living window changes nothing and returns the same handle. After a
    // destroy the widget is null, so the object can be created anew with fresh state.
    if (impl_ && impl_->widget)
        return hwnd_;
    createFailure_ = DuiCreateFailure::NoFailure;
    if (!EnsureGtk()) {
        createFailure_ = DuiCreateFailure::NoWindowSystem;
        return nullptr;
    }
    impl_ = std::make_unique<DuiWindowImpl>();
    impl_->owner = this;
    impl_->parent = parent;
    impl_->serial = NextSerial();
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->widget = w;
    std::string title = WideToUtf8(name ? name : L"");
    gtk_window_set_title(GTK_WINDOW(w), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(w), FALSE);
    // With resizing by the user off, GTK takes the window's size from its size request, which is
    // why ResizeClient sets one.
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_widget_set_app_paintable(w, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(w);
    // Alpha needs both a visual with an alpha channel and a running compositor. The visual must be
    // set before the widget is realized. Otherwise composited is not set here, and UpdateShape may
    // cut the outline instead.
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
    // The handlers get the raw pointer as their data, so it must stay valid until ReleaseNative
    // disconnects them.
    DuiWindowImpl* impl = impl_.get();
    g_signal_connect(w, "draw", G_CALLBACK(&DuiWindowImpl::OnDraw), impl);
    g_signal_connect(w, "button-press-event", G_CALLBACK(&DuiWindowImpl::OnButtonPress), impl);
    g_signal_connect(w, "button-release-event", G_CALLBACK(&DuiWindowImpl::OnButtonRelease), impl);
    g_signal_connect(w, "motion-notify-event", G_CALLBACK(&DuiWindowImpl::OnMotion), impl);
    g_signal_connect(w, "leave-notify-event", G_CALLBACK(&DuiWindowImpl::OnLeave), impl);
    g_signal_connect(w, "scroll-event", G_CALLBACK(&DuiWindowImpl::OnScroll), impl);
    g_signal_connect(w, "key-press-event", G_CALLBACK(&DuiWindowImpl::OnKeyPress), impl);
    g_signal_connect(w, "delete-event", G_CALLBACK(&DuiWindowImpl::OnDelete), impl);
    g_signal_connect(w, "destroy-event", G_CALLBACK(&DuiWindowImpl::OnNativeDestroyed), impl);
    g_signal_connect(w, "configure-event", G_CALLBACK(&DuiWindowImpl::OnConfigure), impl);
    g_signal_connect(w, "map-event", G_CALLBACK(&DuiWindowImpl::OnMap), impl);

    // A parent from this process is linked through GTK. A foreign one is known only by its X id,
    // so it has to wait until this window has an X id too, after realizing.
    if (CWindowWnd* own = Lookup(parent)) {
        if (own->impl_ && own->impl_->widget)
            gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(own->impl_->widget));
    }
    // Realizing creates the X window without showing it, so the class hint is in place before a
    // window manager sees the window mapped.
    gtk_widget_realize(w);
    if (Display* dpy = XDisplayOf(w)) {
        // Our class names are the windows' WM_CLASS, so that FindWindowW finds them.
        std::string cls = WideToUtf8(GetWindowClassName() ? GetWindowClassName() : L"");
        XClassHint hint;
        hint.res_name = const_cast<char*>(cls.c_str());
        hint.res_class = const_cast<char*>(cls.c_str());
        XSetClassHint(dpy, XidOf(w), &hint);
        if (IsForeign(parent))
            XSetTransientForHint(dpy, XidOf(w), XidOfForeign(parent));
    }
    // The registry entry and the handle come before WM_CREATE, so that its handler can already
    // look the window up, size it or close it.
    Registry()[impl_->serial] = this;
    hwnd_ = OwnHandle(impl_->serial);
    // One default value is enough to skip the pair: with cx given and cy left at CW_USEDEFAULT, no
    // size is set. The position works the same way.
    if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT)
        ResizeClient(cx, cy);
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        gtk_window_move(GTK_WINDOW(w), x, y);

    // This copy outlives the object: if the WM_CREATE handler destroys the window, impl_ may no
    // longer be touched, and the flag is read from here.
    std::shared_ptr<ModalState> state = impl_->modal;
    // An answer of -1 refuses the creation. The window is then released without WM_DESTROY or
    // OnFinalMessage, and createFailure_ stays at NoFailure.
    if (ProcessMessage(WM_CREATE, 0, 0) == -1) {
        if (!state->destroyed) {
            impl_->ReleaseNative();
            hwnd_ = nullptr;
        }
        return nullptr;
    }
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
    // The outline is cut before the window is shown, so that it does not first appear as a full
    // rectangle.
    impl_->UpdateShape();
    gtk_widget_show(impl_->widget);
    if (takeFocus)
        gtk_window_present(GTK_WINDOW(impl_->widget));
}

void CWindowWnd::CenterWindow() {
    if (!impl_ || !impl_->widget)
        return;
    GtkWindow* w = GTK_WINDOW(impl_->widget);
    int width = 0, height = 0;
    // The paint manager's client size comes first; GTK's own figure serves when there is no
    // manager or its size is still empty.
    if (CPaintManagerUI* pm = GetPaintManager()) {
        width = pm->GetClientSize().cx;
        height = pm->GetClientSize().cy;
    }
    if (width <= 0 || height <= 0)
        gtk_window_get_size(w, &width, &height);
    GdkDisplay* display = gtk_widget_get_display(impl_->widget);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{0, 0, 0, 0};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    RECT ref{};
    // Centres on the parent when its rectangle can be had, otherwise on the monitor's work area. A
    // 400 x 300 window in a 1920 x 1040 area at the origin lands at x = 760, y = 370.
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
        // Right and bottom are corrected before left and top, so a window larger than the work
        // area ends up with its top left corner visible.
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
    if (!platform::FindModuleResource(CPaintManagerUI::GetInstance(), "ICON",
                                      static_cast<int>(resourceId), blob))
        return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, blob.data, blob.size, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
            // Panels, switchers and title bars each take the size nearest their
            // own: the image as it is, then each common smaller size of it.
            int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
            // Sizes are scaled by the longer side to keep the proportions: a 256 x 128 image skips
            // 256 and gives 64 x 32 for size 64. The lower limit of 1 keeps a very thin image from
            // rounding down to nothing.
            int side = std::max(w, h);
            // The loader owns the pixbuf, so the list takes its own reference; g_list_free_full
            // later drops one reference for each entry.
            GList* icons = g_list_append(nullptr, g_object_ref(pixbuf));
            for (int size : {256, 128, 64, 48, 32, 24, 16}) {
                if (size >= side)
                    continue;
                icons = g_list_append(
                    icons, gdk_pixbuf_scale_simple(pixbuf, std::max(1, w * size / side),
                                                   std::max(1, h * size / side), GDK_INTERP_HYPER));
            }
            gtk_window_set_icon_list(GTK_WINDOW(impl_->widget), icons);
            g_list_free_full(icons, g_object_unref);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        DUI_LOG_E("icon %u is not a usable image", resourceId);
    }
    g_object_unref(loader);
}

// Sets the size in GTK and in the paint manager together, each side held between 1 and kMaxExtent,
// so zero or negative sizes become 1.
void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!impl_ || !impl_->widget)
        return;
    cx = std::clamp(cx, 1, kMaxExtent);
    cy = std::clamp(cy, 1, kMaxExtent);
    gtk_widget_set_size_request(impl_->widget, cx, cy);
    gtk_window_resize(GTK_WINDOW(impl_->widget), cx, cy);
    if (CPaintManagerUI* pm = GetPaintManager())
        pm->SetClientSize(cx, cy);
    // The picture may differ even at an equal size, so the next UpdateShape has to cut again.
    impl_->shaped = false;
}

void CWindowWnd::EnableInput(bool on) {
    inputEnabled_ = on;
    if (!on) {
        // OnMotion tests dragging before the input flag, so a drag left on would go on moving the
        // disabled window.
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

LRESULT CWindowWnd::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!impl_)
        return 0;
    std::shared_ptr<ModalState> state = impl_->modal;
    // The close code is kept before any handler runs, because the handler may destroy the window
    // and free the object.
    if (msg == WM_CLOSE)
        state->code = static_cast<int>(wParam);
    bool handled = false;
    // Once PreMessage has handled the message or the window is destroyed, its result is final;
    // calling HandleMessage then could reach a freed object.
    LRESULT r = PreMessage(msg, wParam, lParam, handled);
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

// Does nothing for a window already gone. WM_DESTROY is sent while the widget still exists, so
// handlers can still use it; the handle is saved beforehand because OnFinalMessage receives it
// after hwnd_ is cleared.
void CWindowWnd::DestroyWindow() {
    if (!impl_ || !impl_->widget || impl_->modal->destroyed)
        return;
    std::shared_ptr<ModalState> state = impl_->modal;
    HWND h = hwnd_;
    ProcessMessage(WM_DESTROY, 0, 0);
    state->destroyed = true;
    impl_->ReleaseNative();
    hwnd_ = nullptr;
    // Last: the final message may free this object.
    OnFinalMessage(h);
}
