// Running windows: the message loop and the modal loop, quitting, messages
// posted from any thread, and timers; all carried by the GTK main context.
#include <atomic>

#include "dui/gtk/WindowImpl.h"

using namespace dui::window;

namespace {

std::atomic<bool> g_quit{false};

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
    return G_SOURCE_REMOVE;
}

struct TimerTag {
    uint64_t serial;
    UINT id;
};

gboolean RunTimer(gpointer data) {
    auto* t = static_cast<TimerTag*>(data);
    auto it = Registry().find(t->serial);
    if (it == Registry().end())
        return G_SOURCE_REMOVE;
    it->second->ProcessMessage(WM_TIMER, t->id, 0);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int CWindowWnd::ShowModal() {
    if (!impl_ || !impl_->widget)
        return -1;
    std::shared_ptr<ModalState> state = impl_->modal;
    HWND ownerHandle = impl_->parent;
    if (CWindowWnd* owner = Lookup(ownerHandle)) {
        owner->EnableInput(false);
    } else if (IsForeign(ownerHandle)) {
        // Another program's window cannot be disabled from here; marked modal
        // (_NET_WM_STATE_MODAL, written when the window is mapped), the window
        // manager keeps this window above its owner and in front of it.
        if (GdkWindow* native = gtk_widget_get_window(impl_->widget))
            gdk_window_set_modal_hint(native, TRUE);
    }
    ShowWindow(true, true);
    // Like a nested message loop: a quit request ends it and stays pending for
    // the outer loop.
    while (!state->destroyed && !g_quit.load())
        g_main_context_iteration(nullptr, TRUE);
    if (CWindowWnd* owner = Lookup(ownerHandle))
        owner->EnableInput(true);
    return state->code;
}

void CWindowWnd::Close(int code) {
    PostMessage(WM_CLOSE, static_cast<WPARAM>(code), 0);
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(hwnd_, msg, wParam, lParam);
}

bool CWindowWnd::SetTimer(UINT id, UINT elapseMs) {
    if (!impl_ || !impl_->widget)
        return false;
    KillTimer(id);
    auto* tag = new TimerTag{impl_->serial, id};
    impl_->timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs, &RunTimer, tag,
                                           [](gpointer p) { delete static_cast<TimerTag*>(p); });
    return true;
}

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

void CPaintManagerUI::MessageLoop() {
    for (;;) {
        if (g_quit.exchange(false))
            return;
        g_main_context_iteration(nullptr, TRUE);
    }
}

void PostQuitMessage(int code) {
    (void)code;
    g_quit.store(true);
    g_main_context_wakeup(nullptr);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd || IsForeign(hwnd))
        return false;
    auto* p = new Posted{SerialOf(hwnd), msg, wParam, lParam};
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunPosted, p,
                    [](gpointer d) { delete static_cast<Posted*>(d); });
    return true;
}

bool SetTimer(HWND hwnd, UINT id, UINT elapseMs, void*) {
    CWindowWnd* w = Lookup(hwnd);
    return w && w->SetTimer(id, elapseMs);
}

bool KillTimer(HWND hwnd, UINT id) {
    CWindowWnd* w = Lookup(hwnd);
    return w && w->KillTimer(id);
}
