// Inside the window library only: the native side of a CWindowWnd on
// Windows (its layered window, the bitmap it is drawn into, its modal state),
// and the helpers that the window's parts share.
#pragma once
#include <memory>

#include "dui/Window.h"

// What a modal loop watches; it outlives the window object.
struct ModalState {
    bool destroyed = false;
    bool running = false;
    // The owner was enabled when the modal loop began, so it is enabled again.
    bool reenableOwner = false;
    int code = 0;
    // The window's own code asked for its destruction (its close, or a
    // creation that failed); any other destruction counts as a close.
    bool ownDestroy = false;
    // WM_DESTROY has begun: asking again to destroy the window does nothing.
    bool destroying = false;
};

struct DuiWindowImpl {
    ~DuiWindowImpl();
    // The window procedure of every window of ours.
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Draws the tree into the bitmap and puts it on screen with its alpha.
    void Repaint();
    // Asks for one Repaint; requests before it runs fold into one.
    void ScheduleRepaint();
    // The 32-bit premultiplied bitmap the window is drawn into, of the size.
    bool EnsureBitmap(int width, int height);
    void ReleaseBitmap();

    CWindowWnd* owner = nullptr;
    std::shared_ptr<ModalState> modal = std::make_shared<ModalState>();
    bool repaintPending = false;
    bool tracking = false;  // the pointer's leaving is being watched
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    void* bits = nullptr;
    SIZE bitmapSize{};
};

namespace dui::window {

// The message that carries a scheduled repaint (registered once).
UINT RepaintMessage();
// The message that carries Close's code; a plain WM_CLOSE, which any program
// may send, carries none.
UINT CloseMessage();
// Marks the calling thread as the one that runs the windows, the first time.
void NoteUiThread();

}  // namespace dui::window
