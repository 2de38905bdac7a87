// Inside the window library only: the native side of a CWindowWnd (its GTK
// widget, timers and modal state), the registry that turns handles into our
// windows, and the few helpers that the window's parts share.
#pragma once
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>

#include "dui/Window.h"

// What a modal loop watches; it outlives the window object.
struct ModalState {
    bool destroyed = false;
    int code = 0;
};

struct DuiWindowImpl {
    CWindowWnd* owner = nullptr;
    GtkWidget* widget = nullptr;
    uint64_t serial = 0;
    HWND parent = nullptr;
    std::map<UINT, guint> timers;
    std::shared_ptr<ModalState> modal = std::make_shared<ModalState>();
    bool composited = false;
    bool shaped = false;
    SIZE shapeSize{};
    bool dragging = false;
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
    static gboolean OnNativeDestroyed(GtkWidget* w, GdkEvent* e, gpointer self);
    static gboolean OnConfigure(GtkWidget* w, GdkEventConfigure* e, gpointer self);
    static gboolean OnMap(GtkWidget* w, GdkEvent* e, gpointer self);
    void UpdateShape();
    // Drops timers, registry entry and widget without any message.
    void ReleaseNative();
};

namespace dui::window {

// Our windows by serial; touched on the UI thread only.
std::map<uint64_t, CWindowWnd*>& Registry();
uint64_t NextSerial();

// Handles carry the serial of one of our windows, or the X id of a foreign one.
HWND OwnHandle(uint64_t serial);
HWND ForeignHandle(unsigned long xid);
bool IsForeign(HWND h);
uint64_t SerialOf(HWND h);
unsigned long XidOfForeign(HWND h);
// Our window behind a handle, or null (foreign, gone, or never ours).
CWindowWnd* Lookup(HWND h);

// Starts GTK once; the thread that does is the UI thread.
bool EnsureGtk();
Display* XDisplayOf(GtkWidget* widget);
unsigned long XidOf(GtkWidget* widget);

// The screen rectangle of a viewable window, ours or foreign.
bool WindowRectOf(HWND h, RECT& r);

}  // namespace dui::window
