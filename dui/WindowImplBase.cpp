// WindowImplBase: a skinned window built from a layout, with the message
// routing of the original library (filter, handlers, custom messages, then
// the paint manager's controls).
#include "dui/Control.h"
#include "dui/DialogBuilder.h"
#include "dui/DuiLog.h"
#include "dui/SkinSource.h"
#include "dui/Utf8.h"
#include "dui/Window.h"

using namespace dui;

// Passes the layout builder's requests for controls on to the window's virtual CreateControl, so a
// derived window can supply its own classes. It holds the window by plain pointer and lives on
// OnCreate's stack.
class WindowImplBase::Factory : public IDialogBuilderCallback {
  public:
    explicit Factory(WindowImplBase* w) : w_(w) {}
    CControlUI* CreateControl(const wchar_t* className) override {
        return w_->CreateControl(className);
    }

  private:
    WindowImplBase* w_;
};

WindowImplBase::~WindowImplBase() {
    // The paint manager is a member and is destroyed after this body, so it can still be asked
    // here to drop its pointer to this window.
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

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
    handled = true;
    m_PaintManager.SetWindow(this);
    // The archive setting is static, so windows share it: a window whose id is already set leaves
    // it alone, as does one that finds an archive in memory. Id 0, the base answer, sets nothing.
    if (GetResourceType() == UILIB_ZIPRESOURCE && GetResourceID() != 0 &&
        CPaintManagerUI::GetResourceZipId() != GetResourceID() &&
        !CPaintManagerUI::HasResourceZipMemory())
        CPaintManagerUI::SetResourceZip(GetResourceID());
    std::wstring file = GetSkinFolder().str() + GetSkinFile().str();
    Factory factory(this);
    if (!m_PaintManager.LoadSkin(file.c_str(), &factory)) {
        // The reason is stored before -1 goes back, because Create then returns null and
        // CreateFailure is where its caller learns why.
        createFailure_ = dui::SkinSource::Get().ArchiveUnreadable()
                             ? DuiCreateFailure::SkinUnreadable
                             : DuiCreateFailure::LayoutNotBuilt;
        DUI_LOG_E("window %s not created: its layout failed",
                  WideToUtf8(GetWindowClassName() ? GetWindowClassName() : L"").c_str());
        return -1;
    }
    SIZE size = m_PaintManager.GetInitSize();
    // One unusable dimension replaces both: 800 by 0 becomes 400 by 300.
    if (size.cx <= 0 || size.cy <= 0) {
        size.cx = 400;
        size.cy = 300;
    }
    ResizeClient(size.cx, size.cy);
    m_PaintManager.AddNotifier(this);
    // Set before InitWindow, so messages sent from there already pass through MessageHandler,
    // while those sent during ResizeClient above do not.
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

LRESULT WindowImplBase::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    LRESULT r = 0;
    switch (msg) {
        case WM_CREATE:
            // Returned whatever handled says, so that the -1 of a failed OnCreate gets back to
            // Create and no later handler sees WM_CREATE.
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
    // A handler that leaves handled false, as the base OnDestroy, OnKeyDown and OnTimer do, lets
    // the message travel on to HandleCustomMessage and the paint manager; OnClose ends it here.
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
