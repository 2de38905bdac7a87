// Native windows: CWindowWnd is a top-level window of the window system that
// turns its events into messages with the numbers of the original window
// system; WindowImplBase builds a skinned window from a layout and routes
// messages, notifications and the pre-message filter.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "dui/DuiDefs.h"
#include "dui/DuiString.h"
#include "dui/PaintManager.h"

class CControlUI;
struct DuiWindowImpl;

// Why Create gave no window.
enum class DuiCreateFailure {
    NoFailure,
    NoWindowSystem,  // no display (or the window system refused the window)
    SkinUnreadable,  // the skin archive cannot be read
    LayoutNotBuilt,  // the layout is missing from the skin or builds no window
};

class DUI_API CWindowWnd {
  public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return hwnd_; }
    // The window system's id of the native window (an X window, or the HWND's
    // value on Windows), 0 before Create.
    unsigned long GetNativeId() const;
    operator HWND() const { return hwnd_; }

    // Creates the native window; WM_CREATE runs before it returns. Null when the
    // window system is missing or WM_CREATE answered -1 (the window is gone then).
    HWND Create(HWND parent, const wchar_t* name, uint32_t style, uint32_t exStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT, void* menu = nullptr);
    // Why the latest Create gave no window; NoFailure after one that gave one.
    DuiCreateFailure CreateFailure() const { return createFailure_; }
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Shows the window over its disabled owner and runs messages until it is
    // destroyed; returns the code its close message carried.
    int ShowModal();
    // Asks the window to close: its handling receives WM_CLOSE carrying the
    // code, posted. A close from elsewhere (another program, the window
    // manager) carries 0.
    void Close(int code = 0);
    void CenterWindow();
    // The window's icon from resource "ICON" resourceId: a PNG (or another
    // image format the system reads), best square and at least 256 pixels; the
    // window manager is handed it and its common smaller sizes down to 16.
    void SetIcon(unsigned resourceId);
    void ResizeClient(int cx, int cy);
    // Input is ignored while disabled (an owner under a modal window).
    void EnableInput(bool on);
    // Schedules a redraw of the whole window.
    void Invalidate();
    bool IsInputEnabled() const { return inputEnabled_; }

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Safe from any thread: the message runs later on the UI thread, and is
    // dropped if the window is gone by then.
    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool SetTimer(UINT id, UINT elapseMs);
    bool KillTimer(UINT id);

    virtual const wchar_t* GetWindowClassName() const = 0;
    virtual const wchar_t* GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }

    // Off-screen picture of the window as it would be drawn now.
    virtual bool Render(DuiImage& out) {
        (void)out;
        return false;
    }

    // The message entry of the native window: the pre-filter, then HandleMessage.
    LRESULT ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The window's own handling; overrides forward what they do not consume.
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

  protected:
    // Sees every message first; setting handled stops it there.
    virtual LRESULT PreMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual void OnFinalMessage(HWND hwnd) { (void)hwnd; }
    // The paint manager that draws this window, if any.
    virtual CPaintManagerUI* GetPaintManager() { return nullptr; }
    void DestroyWindow();

    friend struct DuiWindowImpl;
    HWND hwnd_ = nullptr;
    DuiCreateFailure createFailure_ = DuiCreateFailure::NoFailure;
    std::unique_ptr<DuiWindowImpl> impl_;
    bool inputEnabled_ = true;
};

class DUI_API WindowImplBase : public CWindowWnd, public INotifyUI {
  public:
    WindowImplBase() = default;
    ~WindowImplBase() override;

    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    void Notify(TNotifyUI& msg) override;
    virtual void InitWindow() {}
    virtual void OnClick(TNotifyUI& msg) { (void)msg; }
    virtual CDuiString GetSkinFile() = 0;
    virtual CDuiString GetSkinFolder() { return CDuiString(L""); }
    virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_FILE; }
    // The resource id of the archive for UILIB_ZIPRESOURCE.
    virtual int GetResourceID() const { return 0; }
    virtual CControlUI* CreateControl(const wchar_t* className) {
        (void)className;
        return nullptr;
    }
    // The pre-message filter: sees every message before HandleMessage.
    virtual LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    bool Render(DuiImage& out) override { return m_PaintManager.Render(out); }

    virtual LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnClose(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnDestroy(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnTimer(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CPaintManagerUI m_PaintManager;

  protected:
    LRESULT PreMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    CPaintManagerUI* GetPaintManager() override { return &m_PaintManager; }

  private:
    class Factory;
    bool created_ = false;
};

#if !defined(_WIN32)
// The window-system calls the windows' users make, by handle. On Windows they
// are the system's own.
DUI_API void PostQuitMessage(int code);
DUI_API bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
DUI_API bool SetTimer(HWND hwnd, UINT id, UINT elapseMs, void* unused = nullptr);
DUI_API bool KillTimer(HWND hwnd, UINT id);
// A top-level window whose class (WM_CLASS) is className, or null; mapped or
// not, a viewable one first. The name, when given, must match the title too.
DUI_API HWND FindWindowW(const wchar_t* className, const wchar_t* windowName);
DUI_API bool IsWindow(HWND hwnd);
#endif
// True on the thread that runs the windows (the first to create one).
DUI_API bool IsUiThread();
