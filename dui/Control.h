// CControlUI: the base of every control: name, text, geometry from the layout
// (fixed size, padding), visibility, background colour and image, and the
// attribute text of the layout dialect.
#pragma once
#include <string>

#include "dui/DuiDefs.h"
#include "dui/DuiString.h"

namespace dui {
class Canvas;
}

class CPaintManagerUI;
class CControlUI;

// Input as the paint manager hands it to a control, in window coordinates.
enum DuiEventType {
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEMOVE,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_SCROLLWHEEL,
};

struct TEventUI {
    DuiEventType Type = UIEVENT_MOUSEMOVE;
    CControlUI* pSender = nullptr;
    POINT ptMouse{};
    int wheelDelta = 0;  // positive away from the user
};

class DUI_API CControlUI {
  public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual const wchar_t* GetClass() const { return L"Control"; }

    CDuiString GetName() const { return name_; }
    void SetName(const wchar_t* name) { name_ = name ? name : L""; }
    virtual CDuiString GetText() const { return text_; }
    virtual void SetText(const wchar_t* text);

    bool IsVisible() const { return visible_; }
    virtual void SetVisible(bool visible = true);
    bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);

    RECT GetPadding() const { return padding_; }
    void SetPadding(RECT padding);
    void SetPadding(int left, int top, int right, int bottom);
    int GetFixedWidth() const { return fixedWidth_; }
    void SetFixedWidth(int width);
    int GetFixedHeight() const { return fixedHeight_; }
    void SetFixedHeight(int height);
    int GetMinWidth() const { return minWidth_; }
    int GetMaxWidth() const { return maxWidth_; }
    int GetMinHeight() const { return minHeight_; }
    int GetMaxHeight() const { return maxHeight_; }

    // A list of name="value" pairs in the layout dialect; unknown names are ignored.
    void ApplyAttributeList(const wchar_t* list);
    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);

    // Layout: the rectangle the parent gives, and the size wanted within an
    // available size (0 in a dimension means "take what is offered").
    const RECT& GetPos() const { return pos_; }
    virtual void SetPos(RECT pos);
    virtual SIZE EstimateSize(SIZE available);

    virtual void DoPaint(dui::Canvas& canvas, const RECT& dirty);
    virtual void DoEvent(TEventUI& event);
    // The deepest visible control that takes the mouse at that point, or null.
    virtual CControlUI* FindControlAt(POINT pt);
    virtual CControlUI* FindControlByName(const std::wstring& name);
    // Whether a press on this control is its own (a caption band never drags it).
    virtual bool TakesClicks() const { return false; }

    CPaintManagerUI* GetManager() const { return manager_; }
    CControlUI* GetParent() const { return parent_; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent);

    void Invalidate();
    // The layout of the window is out of date (size or visibility changed).
    void NeedParentUpdate();

  protected:
    virtual void PaintBackground(dui::Canvas& canvas);
    virtual void PaintStatusImage(dui::Canvas& canvas) { (void)canvas; }
    virtual void PaintText(dui::Canvas& canvas) { (void)canvas; }
    void PaintImage(dui::Canvas& canvas, const std::wstring& image, const RECT& dest);

    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    std::wstring name_;
    std::wstring text_;
    bool visible_ = true;
    bool enabled_ = true;
    RECT pos_{};
    RECT padding_{};
    int fixedWidth_ = 0;
    int fixedHeight_ = 0;
    int minWidth_ = 0;
    int maxWidth_ = 0;
    int minHeight_ = 0;
    int maxHeight_ = 0;
    uint32_t bkColor_ = 0;
    std::wstring bkImage_;
    uint32_t borderColor_ = 0;
    int borderSize_ = 0;
};
