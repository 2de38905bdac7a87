// CWindowWnd on Windows: the window class, creating, showing, placing,
// sizing and destroying a layered top-level window, its window procedure, and
// drawing it: the tree is painted into a premultiplied 32-bit bitmap that
// UpdateLayeredWindow shows with its per-pixel alpha.
#include <algorithm>
#include <string>

#include "dui/Attributes.h"
#include "dui/DuiLog.h"
#include "dui/Utf8.h"
#include "dui/gdiplus/GdiplusCanvas.h"
#include "dui/win32/WindowImpl.h"

using namespace dui;
using namespace dui::window;

namespace {

HINSTANCE ModuleOfWindows() {
    HINSTANCE instance = CPaintManagerUI::GetInstance();
    return instance ? instance : GetModuleHandleW(nullptr);
}

// One class per name; a second window of a class reuses it.
bool RegisterWindowClass(const wchar_t* name, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    HINSTANCE instance = ModuleOfWindows();
    if (GetClassInfoExW(instance, name, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &DuiWindowImpl::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

DuiWindowImpl::~DuiWindowImpl() {
    ReleaseBitmap();
}

bool DuiWindowImpl::EnsureBitmap(int width, int height) {
    if (bitmap && bitmapSize.cx == width && bitmapSize.cy == height)
        return true;
    ReleaseBitmap();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    memory = CreateCompatibleDC(nullptr);
    bitmap = memory ? CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap) {
        DUI_LOG_E("window bitmap of %dx%d cannot be made (error %lu)", width, height,
                  static_cast<unsigned long>(GetLastError()));
        ReleaseBitmap();
        return false;
    }
    oldBitmap = SelectObject(memory, bitmap);
    bitmapSize.cx = width;
    bitmapSize.cy = height;
    return true;
}

void DuiWindowImpl::ReleaseBitmap() {
    if (memory && oldBitmap)
        SelectObject(memory, oldBitmap);
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    memory = nullptr;
    bitmap = nullptr;
    oldBitmap = nullptr;
    bits = nullptr;
    bitmapSize = SIZE{};
}

void DuiWindowImpl::ScheduleRepaint() {
    HWND hwnd = owner->GetHWND();
    if (repaintPending || !hwnd)
        return;
    repaintPending = PostMessageW(hwnd, RepaintMessage(), 0, 0) != FALSE;
}

void DuiWindowImpl::Repaint() {
    repaintPending = false;
    HWND hwnd = owner->GetHWND();
    CPaintManagerUI* pm = owner->GetPaintManager();
    if (!hwnd || !pm)
        return;
    SIZE size = pm->GetClientSize();
    if (size.cx <= 0 || size.cy <= 0 || !EnsureBitmap(size.cx, size.cy))
        return;
    if (!PaintPremultiplied(static_cast<uint32_t*>(bits), size.cx, size.cy,
                            [pm](Canvas& canvas) { pm->Paint(canvas); }))
        return;
    GdiFlush();
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    if (!UpdateLayeredWindow(hwnd, screen, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA)) {
        DUI_LOG_E("window picture cannot be shown (error %lu)",
                  static_cast<unsigned long>(GetLastError()));
    }
    ReleaseDC(nullptr, screen);
}

LRESULT CALLBACK DuiWindowImpl::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* wnd = nullptr;
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        wnd = static_cast<CWindowWnd*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(wnd));
        if (wnd)
            wnd->hwnd_ = hwnd;
    } else {
        wnd = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!wnd || !wnd->impl_)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    DuiWindowImpl* impl = wnd->impl_.get();
    CPaintManagerUI* pm = wnd->GetPaintManager();

    if (msg == RepaintMessage()) {
        impl->Repaint();
        return 0;
    }
    if (msg == CloseMessage())
        return wnd->ProcessMessage(WM_CLOSE, wParam, 0);
    switch (msg) {
        case WM_CREATE: {
            std::shared_ptr<ModalState> state = impl->modal;
            LRESULT r = wnd->ProcessMessage(msg, wParam, lParam);
            // Refused: the system destroys the window, as this window asked.
            if (r == -1)
                state->ownDestroy = true;
            return r;
        }
        case WM_CLOSE:
            // From another program, the window manager or the system menu: a
            // close, but the outcome codes are this program's own (Close).
            return wnd->ProcessMessage(WM_CLOSE, 0, 0);
        case WM_NCCALCSIZE:
            // The skin draws the whole window: no frame, no caption of the system's.
            if (wParam)
                return 0;
            break;
        case WM_NCPAINT:
            return 0;
        case WM_NCACTIVATE:
            // Nothing of the system's to draw as active or inactive.
            return IsIconic(hwnd) ? DefWindowProcW(hwnd, msg, wParam, lParam) : TRUE;
        case WM_NCHITTEST: {
            // The layout's caption band moves the window, unless the point is on
            // something that takes clicks.
            POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ScreenToClient(hwnd, &pt);
            return pm && pm->IsCaptionPoint(pt) ? HTCAPTION : HTCLIENT;
        }
        case WM_MOUSEMOVE:
            if (!impl->tracking) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                impl->tracking = TrackMouseEvent(&track) != FALSE;
            }
            break;
        case WM_MOUSELEAVE:
            impl->tracking = false;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // The release comes back here even outside the window.
            SetCapture(hwnd);
            break;
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd)
                ReleaseCapture();
            break;
        case WM_MOUSEWHEEL: {
            // The system gives the wheel in screen coordinates; controls want
            // them in the window's.
            POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ScreenToClient(hwnd, &pt);
            lParam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
            break;
        }
        case WM_ENABLE:
            // Under a modal window: leave no control hot or pressed behind it.
            if (!wParam)
                wnd->ProcessMessage(WM_MOUSELEAVE, 0, 0);
            break;
        case WM_DESTROY: {
            std::shared_ptr<ModalState> state = impl->modal;
            state->destroying = true;
            // An owner enabled again before its modal window goes keeps the
            // activation instead of losing it to another program.
            if (state->running && state->reenableOwner) {
                HWND ownerWindow = GetWindow(hwnd, GW_OWNER);
                if (ownerWindow)
                    EnableWindow(ownerWindow, TRUE);
            }
            // Destroyed without its own close (by a hook another program put
            // into this thread, or with its owner): nothing of it can be
            // shown any more, so the window hears a close it cannot refuse,
            // and no loop waits for a window that no longer exists.
            if (!state->ownDestroy)
                wnd->ProcessMessage(WM_CLOSE, 0, 0);
            break;
        }
        case WM_NCDESTROY: {
            std::shared_ptr<ModalState> state = impl->modal;
            LRESULT r = wnd->ProcessMessage(msg, wParam, lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            state->destroyed = true;
            impl->ReleaseBitmap();
            wnd->hwnd_ = nullptr;
            // Last: the final message may free the object.
            wnd->OnFinalMessage(hwnd);
            return r;
        }
        default:
            break;
    }
    return wnd->ProcessMessage(msg, wParam, lParam);
}

unsigned long CWindowWnd::GetNativeId() const {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd_));
}

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    if (hwnd_) {
        // Gone without a destroy message: the object is half torn down already,
        // so the window is cut loose from it before it goes.
        HWND h = hwnd_;
        hwnd_ = nullptr;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        if (impl_)
            impl_->modal->destroyed = true;
        ::DestroyWindow(h);
    }
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, uint32_t style, uint32_t exStyle, int x,
                        int y, int cx, int cy, void* menu) {
    if (hwnd_)
        return hwnd_;
    NoteUiThread();
    createFailure_ = DuiCreateFailure::NoFailure;
    if (!EnsureGdiplus()) {
        DUI_LOG_E("window not created: GDI+ cannot start");
        createFailure_ = DuiCreateFailure::NoWindowSystem;
        return nullptr;
    }
    const wchar_t* cls = GetSuperClassName() ? GetSuperClassName() : GetWindowClassName();
    if (!cls || !RegisterWindowClass(cls, GetClassStyle())) {
        DUI_LOG_E("window class %s cannot be registered (error %lu)",
                  WideToUtf8(cls ? cls : L"").c_str(), static_cast<unsigned long>(GetLastError()));
        createFailure_ = DuiCreateFailure::NoWindowSystem;
        return nullptr;
    }
    impl_ = std::make_unique<DuiWindowImpl>();
    impl_->owner = this;
    std::shared_ptr<ModalState> state = impl_->modal;
    // Shown only once there is a picture: a layered window without one is
    // invisible, or black.
    const bool visible = (style & WS_VISIBLE) != 0;
    HWND h =
        CreateWindowExW(exStyle | WS_EX_LAYERED, cls, name ? name : L"", style & ~WS_VISIBLE, x, y,
                        cx, cy, parent, static_cast<HMENU>(menu), ModuleOfWindows(), this);
    if (!h) {
        // A window that WM_CREATE refused has said why already.
        if (createFailure_ == DuiCreateFailure::NoFailure)
            createFailure_ = DuiCreateFailure::NoWindowSystem;
        if (!state->destroyed) {
            DUI_LOG_E("window %s not created (error %lu)", WideToUtf8(cls).c_str(),
                      static_cast<unsigned long>(GetLastError()));
        }
        hwnd_ = nullptr;
        return nullptr;
    }
    if (state->destroyed)
        return nullptr;
    if (cx != CW_USEDEFAULT && cy != CW_USEDEFAULT)
        ResizeClient(cx, cy);
    if (visible)
        ShowWindow(true, true);
    return hwnd_;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    if (!hwnd_)
        return;
    if (!show) {
        ::ShowWindow(hwnd_, SW_HIDE);
        return;
    }
    if (impl_)
        impl_->Repaint();
    ::ShowWindow(hwnd_, takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (takeFocus)
        SetForegroundWindow(hwnd_);
}

void CWindowWnd::CenterWindow() {
    if (!hwnd_)
        return;
    RECT own{};
    GetWindowRect(hwnd_, &own);
    int width = Width(own), height = Height(own);
    if (CPaintManagerUI* pm = GetPaintManager()) {
        if (pm->GetClientSize().cx > 0 && pm->GetClientSize().cy > 0) {
            width = pm->GetClientSize().cx;
            height = pm->GetClientSize().cy;
        }
    }
    HWND ownerWindow = GetWindow(hwnd_, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    HMONITOR m = MonitorFromWindow(ownerWindow ? ownerWindow : hwnd_, MONITOR_DEFAULTTONEAREST);
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (m && GetMonitorInfoW(m, &monitor))
        area = monitor.rcWork;
    RECT ref = area;
    // Over a visible owner that is not minimised; otherwise on its screen.
    if (ownerWindow && IsWindowVisible(ownerWindow) && !IsIconic(ownerWindow))
        GetWindowRect(ownerWindow, &ref);
    int x = ref.left + (Width(ref) - width) / 2;
    int y = ref.top + (Height(ref) - height) / 2;
    // Keep the window on the screen even when the owner hangs off its edge.
    x = std::max(static_cast<int>(area.left), std::min(x, static_cast<int>(area.right) - width));
    y = std::max(static_cast<int>(area.top), std::min(y, static_cast<int>(area.bottom) - height));
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(unsigned resourceId) {
    if (!hwnd_)
        return;
    HINSTANCE instance = ModuleOfWindows();
    // The title bar and task switcher each take the size of their own.
    auto load = [&](int side) {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                             side, side, LR_DEFAULTCOLOR));
    };
    HICON big = load(GetSystemMetrics(SM_CXICON));
    HICON small = load(GetSystemMetrics(SM_CXSMICON));
    if (!big && !small) {
        DUI_LOG_E("icon %u is not a usable image", resourceId);
        return;
    }
    // Icons loaded with a size of their own are the caller's to free; the
    // window keeps them for the rest of the process, as a window's icon is.
    if (big)
        ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small)
        ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!hwnd_)
        return;
    cx = std::clamp(cx, 1, kMaxExtent);
    cy = std::clamp(cy, 1, kMaxExtent);
    SetWindowPos(hwnd_, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (CPaintManagerUI* pm = GetPaintManager())
        pm->SetClientSize(cx, cy);
}

void CWindowWnd::EnableInput(bool on) {
    inputEnabled_ = on;
    if (hwnd_)
        EnableWindow(hwnd_, on ? TRUE : FALSE);
}

void CWindowWnd::Invalidate() {
    if (impl_ && hwnd_)
        impl_->ScheduleRepaint();
}

LRESULT CWindowWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return hwnd_ ? ::SendMessageW(hwnd_, msg, wParam, lParam) : 0;
}

LRESULT CWindowWnd::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!impl_)
        return 0;
    std::shared_ptr<ModalState> state = impl_->modal;
    if (msg == WM_CLOSE)
        state->code = static_cast<int>(wParam);
    bool handled = false;
    LRESULT r = PreMessage(msg, wParam, lParam, handled);
    if (handled || state->destroyed)
        return r;
    return HandleMessage(msg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The system's default handling; a close destroys the window.
    if (msg == WM_CLOSE) {
        DestroyWindow();
        return 0;
    }
    return hwnd_ ? DefWindowProcW(hwnd_, msg, wParam, lParam) : 0;
}

LRESULT CWindowWnd::PreMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

void CWindowWnd::DestroyWindow() {
    if (!hwnd_ || !impl_ || impl_->modal->destroyed || impl_->modal->destroying)
        return;
    // Held aside: the final message may free this object.
    std::shared_ptr<ModalState> state = impl_->modal;
    state->ownDestroy = true;
    if (!::DestroyWindow(hwnd_))
        state->ownDestroy = false;
}
