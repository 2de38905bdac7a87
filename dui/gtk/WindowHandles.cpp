// The handle registry: which handle is which of our windows, which a foreign
// X window, and the one-time start of GTK that fixes the UI thread.
#include <gdk/gdkx.h>

#include <atomic>
#include <thread>

#include "dui/DuiLog.h"
#include "dui/gtk/WindowImpl.h"

namespace {

// Counting starts at 1, so the handle built from a serial is not null and 0 is free to mean no
// serial.
std::atomic<uint64_t> g_nextSerial{1};
std::atomic<bool> g_uiThreadSet{false};
std::thread::id g_uiThread;

}  // namespace

namespace dui::window {

std::map<uint64_t, CWindowWnd*>& Registry() {
    static std::map<uint64_t, CWindowWnd*> registry;
    return registry;
}

// The low bit tells the two kinds of handle apart: serial 5 becomes 10, while X id 5 becomes 11,
// and shifting right by one gives 5 back from either.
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

CWindowWnd* Lookup(HWND h) {
    if (!h || IsForeign(h))
        return nullptr;
    auto it = Registry().find(SerialOf(h));
    return it == Registry().end() ? nullptr : it->second;
}

bool EnsureGtk() {
    static bool ok = false;
    static bool tried = false;
    if (tried)
        return ok;
    // Set before the attempt, so a failed start is remembered and later calls return false without
    // trying again.
    tried = true;
    ok = gtk_init_check(nullptr, nullptr);
    if (!ok) {
        DUI_LOG_E("no window system: the display cannot be opened");
        return false;
    }
    // The plain id is written before the atomic flag, so a thread that sees the flag set in
    // IsUiThread also sees the finished id.
    g_uiThread = std::this_thread::get_id();
    g_uiThreadSet = true;
    return ok;
}

Display* XDisplayOf(GtkWidget* widget) {
    GdkDisplay* d = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
    if (!d || !GDK_IS_X11_DISPLAY(d))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(d);
}

unsigned long XidOf(GtkWidget* widget) {
    // A widget has no GdkWindow until it is realized, and the result is then 0.
    GdkWindow* w = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!w || !GDK_IS_X11_WINDOW(w))
        return 0;
    return GDK_WINDOW_XID(w);
}

uint64_t NextSerial() {
    return g_nextSerial++;
}

}  // namespace dui::window

bool IsUiThread() {
    return g_uiThreadSet && std::this_thread::get_id() == g_uiThread;
}
