// GTK events turned into the window messages of the original window system:
// drawing, pointer, wheel, keys, closing, size and mapping; plus the window
// shape cut from the picture where no compositor blends it.
#include <gdk/gdk.h>

#include "dui/Control.h"
#include "dui/cairo/CairoCanvas.h"
#include "dui/gtk/WindowImpl.h"

namespace {

// Turns GTK signals into messages for the owning CWindowWnd. The handlers are static and get the
// DuiWindowImpl as their last argument; most pack the event into wParam and lParam and pass it to
// ProcessMessage. A press on the caption starts a drag instead, which the motion and release
// handlers then follow through the shared dragging state. Drawing and size changes go straight to
// the paint manager, and UpdateShape keeps the window's outline in step with its picture when
// there is no compositor.
LPARAM MakePoint(double x, double y) {
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // x goes into the low 16 bits and y into the high 16, each in two's complement so that points
    // left of or above the window survive: x = -2, y = 5 gives 0x0005FFFE.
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
    // Letters have one code whatever the shift state, the upper-case one: both q and Q give 'Q'.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return keyval - GDK_KEY_a + 'A';
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) ||
        (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9))
        return keyval;
    // Any other key keeps the low 16 bits of its GDK value, so handlers see GDK's number for it,
    // not a VK_ code.
    return keyval & 0xFFFF;
}

}  // namespace

gboolean DuiWindowImpl::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CPaintManagerUI* pm = impl->owner->GetPaintManager();
    cairo_save(cr);
    // SOURCE replaces the pixels, alpha included. With the default operator, painting a fully
    // transparent colour would change nothing and old content would remain.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (impl->composited) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    if (pm) {
        dui::CairoCanvas canvas(cr);
        pm->Paint(canvas);
    }
    // TRUE stops GTK from drawing its own background over the picture.
    return TRUE;
}

void DuiWindowImpl::UpdateShape() {
    CPaintManagerUI* pm = owner->GetPaintManager();
    // Only a transparent background without a compositor needs cutting; in the other cases the
    // window stays a plain rectangle.
    if (!pm || !pm->IsBackgroundTransparent() || composited || !widget)
        return;
    SIZE size = pm->GetClientSize();
    // Rendering the whole picture is costly, so a shape already cut for this size is kept until
    // ResizeClient clears the flag.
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
        // A1 rows are made of 32-bit words in native byte order, and the stride is in bytes. Pixel
        // x = 37 is bit 5 of word 1: 0x20 on little-endian machines, 0x04000000 on big-endian
        // ones.
        uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // The top byte is alpha; 128 and above counts as inside. The new mask starts out all
            // clear, so only these bits need writing.
            if ((image.At(x, y) >> 24) >= 128) {
                int word = x / 32, bit = x % 32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                row[word] |= 1u << bit;
#else
                row[word] |= 0x80000000u >> bit;
#endif
            }
        }
    }
    // Cairo must be told that the pixels were changed behind its back before it reads the surface
    // again.
    cairo_surface_mark_dirty(mask);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(widget, region);
    // With the input shape cut as well, clicks on the clear parts go to whatever lies beneath.
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
    shaped = true;
    shapeSize = size;
}

gboolean DuiWindowImpl::OnButtonPress(GtkWidget* w, GdkEventButton* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CWindowWnd* wnd = impl->owner;
    if (!wnd->IsInputEnabled() || e->button != 1)
        return TRUE;
    CPaintManagerUI* pm = wnd->GetPaintManager();
    POINT pt{};
    pt.x = static_cast<int>(e->x);
    pt.y = static_cast<int>(e->y);
    bool caption = pm && pm->IsCaptionPoint(pt);
    // GDK reports the second press as an ordinary one first and then adds this event, so the
    // window gets a button-down message, or starts a caption drag, before the double click.
    if (e->type == GDK_2BUTTON_PRESS) {
        wnd->ProcessMessage(caption ? WM_NCLBUTTONDBLCLK : WM_LBUTTONDBLCLK, 0,
                            MakePoint(e->x, e->y));
        return TRUE;
    }
    // What is left here is the triple click, which has no message of its own.
    if (e->type != GDK_BUTTON_PRESS)
        return TRUE;
    if (caption) {
        // Moved by hand rather than by the window manager: it works without one.
        impl->dragging = true;
        // Root coordinates are used because the window moves under the pointer, so window-relative
        // ones would shift with each step.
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
    // The press that began the drag sent no WM_LBUTTONDOWN, so its release sends no WM_LBUTTONUP
    // either.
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
        // The offset is taken from the start of the drag, not from the last event, so rounding
        // does not add up: window at 200, pressed at 500, pointer now at 530 gives 230.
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
    // Crossings caused by a grab starting or ending are not real departures of the pointer. Real
    // ones are passed on even with input disabled, so no control stays hot.
    if (e->mode != GDK_CROSSING_NORMAL)
        return FALSE;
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
        // One wheel step counts 120, positive for up, while GDK's delta_y grows downwards: 0.5
        // becomes -60. Steps too small to reach 1, and sideways scrolling, leave 0 and send
        // nothing.
        delta = static_cast<int>(-e->delta_y * 120);
    }
    if (delta == 0)
        return TRUE;
    // The signed step sits in the high word, so it is narrowed to 16 bits first: -120 becomes
    // 0xFF88 and wp 0xFF880000.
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
    static_cast<DuiWindowImpl*>(self)->owner->ProcessMessage(WM_CLOSE, 0, 0);
    return TRUE;  // the window decides; the base handling destroys it
}

gboolean DuiWindowImpl::OnNativeDestroyed(GtkWidget*, GdkEvent*, gpointer self) {
    // Another X client destroyed our window. Nothing of it can be shown any
    // more, so it counts as a close that cannot be refused: the window hears
    // the close, and is torn down when it did not do that itself, so that no
    // loop waits for a window that no longer exists.
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CWindowWnd* owner = impl->owner;
    // The close may free both the owner and this object, so only the held state may be asked
    // afterwards whether anything is left to destroy.
    std::shared_ptr<ModalState> state = impl->modal;
    owner->ProcessMessage(WM_CLOSE, 0, 0);
    if (!state->destroyed)
        owner->DestroyWindow();
    return TRUE;
}

gboolean DuiWindowImpl::OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
    auto* impl = static_cast<DuiWindowImpl*>(self);
    CPaintManagerUI* pm = impl->owner->GetPaintManager();
    if (pm) {
        SIZE old = pm->GetClientSize();
        // ResizeClient has already given its size to the manager, so only sizes that differ from
        // it, such as one set by the window manager, cause work here.
        if (old.cx != e->width || old.cy != e->height) {
            pm->SetClientSize(e->width, e->height);
            impl->UpdateShape();
        }
    }
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
}

gboolean DuiWindowImpl::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
    // Sent when the window is really mapped, not when ShowWindow is called; 1 in wParam means
    // shown.
    static_cast<DuiWindowImpl*>(self)->owner->ProcessMessage(WM_SHOWWINDOW, 1, 0);
    return FALSE;
}
