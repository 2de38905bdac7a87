#include "ui/TipsBoxWnd.h"

namespace {

// WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU
constexpr uint32_t kStyle = 0x96C80000u;
// WS_EX_TOPMOST | WS_EX_TOOLWINDOW
constexpr uint32_t kExStyle = 0x00000088u;
constexpr unsigned kIconId = 101;

}  // namespace

CTipsBoxWnd::CTipsBoxWnd(HWND parent) {
    Create(parent, L"Talvorkesmin\u63d0\u793a", kStyle, kExStyle);
    // The box carries the application's icon like the updater window, for
    // the window managers that show it on the box's title bar.
    if (GetHWND())
        SetIcon(kIconId);
}

CDuiString CTipsBoxWnd::GetSkinFile() {
    return SkinFileForLanguage(L"TipsBoxWnd", LanguageIndex());
}

void CTipsBoxWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != L"click" || !msg.pSender)
        return;
    CDuiString name = msg.pSender->GetName();
    if (name == L"stopButton") {
        Close(kStop);
    } else if (name == L"continueButton" || name == L"tipCloseButton") {
        Close(kContinue);
    }
}

LRESULT CTipsBoxWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CKvtWndBase::HandleMessage(msg, wParam, lParam);
}
