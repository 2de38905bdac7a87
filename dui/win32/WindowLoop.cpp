// Running windows on Windows: the message loop and the modal loop, and the
// UI thread. Posting, timers and quitting are the system's own calls.
#include <atomic>
#include <thread>

#include "dui/win32/WindowImpl.h"

namespace {

std::atomic<bool> g_uiThreadSet{false};
std::atomic<DWORD> g_uiThread{0};

}  // namespace

namespace dui::window {

UINT RepaintMessage() {
    static const UINT message = RegisterWindowMessageW(L"dui.repaint");
    return message;
}

UINT CloseMessage() {
    static const UINT message = RegisterWindowMessageW(L"dui.close");
    return message;
}

void NoteUiThread() {
    if (g_uiThreadSet.load())
        return;
    g_uiThread = GetCurrentThreadId();
    g_uiThreadSet = true;
}

}  // namespace dui::window

bool IsUiThread() {
    return g_uiThreadSet && GetCurrentThreadId() == g_uiThread;
}

int CWindowWnd::ShowModal() {
    if (!hwnd_ || !impl_)
        return -1;
    std::shared_ptr<ModalState> state = impl_->modal;
    // The owner, ours or another program's (the client's main window), takes
    // no input while the modal window is up.
    HWND ownerWindow = GetWindow(hwnd_, GW_OWNER);
    const bool ownerWasEnabled = ownerWindow && IsWindowEnabled(ownerWindow);
    if (ownerWasEnabled)
        EnableWindow(ownerWindow, FALSE);
    state->running = true;
    state->reenableOwner = ownerWasEnabled;
    ShowWindow(true, true);
    MSG msg;
    while (!state->destroyed) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            // Like a nested message loop: a quit request ends it and stays
            // pending for the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    state->running = false;
    if (ownerWasEnabled && IsWindow(ownerWindow) && !IsWindowEnabled(ownerWindow))
        EnableWindow(ownerWindow, TRUE);
    if (ownerWindow && IsWindow(ownerWindow) && GetForegroundWindow() != ownerWindow &&
        GetWindowThreadProcessId(ownerWindow, nullptr) == GetCurrentThreadId())
        SetForegroundWindow(ownerWindow);
    return state->code;
}

void CWindowWnd::Close(int code) {
    // Turned into WM_CLOSE with the code when it arrives (see WindowProc).
    PostMessage(dui::window::CloseMessage(), static_cast<WPARAM>(code), 0);
}

bool CWindowWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return hwnd_ && ::PostMessageW(hwnd_, msg, wParam, lParam) != FALSE;
}

bool CWindowWnd::SetTimer(UINT id, UINT elapseMs) {
    return hwnd_ && ::SetTimer(hwnd_, id, elapseMs, nullptr) != 0;
}

bool CWindowWnd::KillTimer(UINT id) {
    return hwnd_ && ::KillTimer(hwnd_, id) != FALSE;
}

void CPaintManagerUI::MessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
