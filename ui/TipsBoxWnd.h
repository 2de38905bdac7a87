// CTipsBoxWnd: the modal box that asks whether a running update may stop.
// It only returns the choice: 1 to go on, 2 to stop.
#pragma once
#include "ui/KvtWndBase.h"

class CTipsBoxWnd : public CKvtWndBase {
  public:
    // The results ShowModal returns.
    enum Result { kContinue = 1, kStop = 2 };

    // Creates the box over its parent at once, visible and centred; GetHWND()
    // is null when its layout could not be loaded.
    explicit CTipsBoxWnd(HWND parent);

    const wchar_t* GetWindowClassName() const override {
        return L"kvt_updater_tips_wnd_class_name";
    }
    CDuiString GetSkinFile() override;
    void Notify(TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
