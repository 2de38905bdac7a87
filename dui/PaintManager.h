// The paint manager. Process-wide, it sets the module, the resource folder
// and the skin archive (kept by dui::SkinSource), and runs the message loop.
// Per window, it holds the
// control tree built from the layout, the fonts and default attributes the
// layout declares, the mouse state (hot, pressed), and it paints the tree,
// either into the window or into an image off screen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dui/DuiDefs.h"
#include "dui/DuiString.h"
#include "dui/Render.h"

class CControlUI;
class CWindowWnd;

struct TNotifyUI {
    CDuiString sType;
    CControlUI* pSender = nullptr;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class DUI_API INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Makes the controls of layout elements the library does not know.
class DUI_API IDialogBuilderCallback {
  public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(const wchar_t* className) = 0;
};

// An off-screen picture of a window: straight (not premultiplied) 0xAARRGGBB.
struct DuiImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[size_t(y) * width + x];
    }
};

class DUI_API CPaintManagerUI {
  public:
    // ---- process-wide ----
    static void SetInstance(HINSTANCE instance);
#if defined(_WIN32)
    // The module that holds this address: what a platform::ResourceModule
    // names, whose resources are those of the module it lives in.
    static void SetInstance(void* resources);
#endif
    static HINSTANCE GetInstance();
    // The folder of the running executable, with its trailing separator.
    static CDuiString GetInstancePath();
    static void SetResourcePath(const wchar_t* path);
    static CDuiString GetResourcePath();
    // Layouts and images come from the zip archive stored as resource
    // "ZIPRES" of this id in the executable. 0 reads the resource folder.
    static void SetResourceZip(int resourceId);
    static int GetResourceZipId();
    // An archive already in memory (kept by the caller while in use).
    static void SetResourceZip(const void* data, size_t size);
    static bool GetResourceZipMemory(const void*& data, size_t& size);
    static bool HasResourceZipMemory();
    // Dispatches messages until PostQuitMessage; an idle loop sleeps.
    static void MessageLoop();

    // ---- per window ----
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Reads the layout from the skin and builds its controls. False, logged,
    // when the file is missing or malformed; the manager then has no root.
    bool LoadSkin(const wchar_t* skinFile, IDialogBuilderCallback* callback = nullptr);
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const {
        return root_.get();
    }
    CControlUI* FindControl(const wchar_t* name) const;
    CControlUI* FindControl(POINT pt) const;

    void SetWindow(CWindowWnd* window) {
        window_ = window;
    }
    CWindowWnd* GetWindow() const {
        return window_;
    }

    void AddFont(int id, const dui::FontSpec& font);
    dui::FontSpec GetFont(int id) const;
    void AddDefaultAttributeList(const std::wstring& controlClass, const std::wstring& list);
    std::wstring GetDefaultAttributeList(const std::wstring& controlClass) const;

    SIZE GetInitSize() const {
        return initSize_;
    }
    void SetInitSize(int cx, int cy);
    // Left and right are insets from the window's sides, top and bottom are
    // distances from its top: "0,30,0,58" is the band from y 30 to y 58.
    RECT GetCaptionRect() const {
        return caption_;
    }
    void SetCaptionRect(const RECT& r) {
        caption_ = r;
    }
    bool IsBackgroundTransparent() const {
        return transparent_;
    }
    void SetBackgroundTransparent(bool on) {
        transparent_ = on;
    }
    SIZE GetClientSize() const {
        return clientSize_;
    }
    void SetClientSize(int cx, int cy);
    // A press at this point drags the window: inside the caption band and not
    // on a control that takes clicks.
    bool IsCaptionPoint(POINT pt) const;

    void Invalidate();
    void NeedUpdate() {
        needLayout_ = true;
    }
    // Lays the tree out if needed and draws it on the canvas.
    void Paint(dui::Canvas& canvas);
    // Lays out and draws the whole window into an image of the client size.
    bool Render(DuiImage& out);
    bool SavePng(const char* path);

    // Mouse input in client coordinates; routes to controls and queues notifications.
    bool MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    CControlUI* GetHot() const {
        return hot_;
    }
    CControlUI* GetPressed() const {
        return pressed_;
    }
    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
    // Delivers queued notifications; the window calls it once an input message is done.
    void FlushNotifications();
    // Called by a control that goes away, so that no state points at it.
    void ReapControl(CControlUI* control);

  private:
    void UpdateLayout();
    void SetHot(CControlUI* control, POINT pt);

    CWindowWnd* window_ = nullptr;
    std::unique_ptr<CControlUI> root_;
    CControlUI* hot_ = nullptr;
    CControlUI* pressed_ = nullptr;
    std::map<int, dui::FontSpec> fonts_;
    std::map<std::wstring, std::wstring> defaults_;
    SIZE initSize_{};
    SIZE clientSize_{};
    RECT caption_{};
    bool transparent_ = false;
    bool needLayout_ = true;
    std::vector<INotifyUI*> notifiers_;
    std::vector<TNotifyUI> pending_;
    // Lets a notification loop notice that a receiver freed this manager.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
