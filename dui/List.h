// The list: a header of column items, a body of elements that scrolls under
// a vertical scrollbar, and the text element whose columns follow the header.
#pragma once
#include <string>
#include <vector>

#include "dui/Container.h"
#include "dui/Label.h"

class CListUI;

class DUI_API CScrollBarUI : public CControlUI {
  public:
    CScrollBarUI() { fixedWidth_ = 16; }
    const wchar_t* GetClass() const override { return L"ScrollBar"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void DoEvent(TEventUI& event) override;
    bool TakesClicks() const override { return true; }

    // Content height beyond the page; 0 means nothing to scroll.
    void SetScrollRange(int range);
    int GetScrollRange() const { return range_; }
    void SetScrollPos(int pos);
    int GetScrollPos() const { return scrollPos_; }
    void SetPageSize(int page) { page_ = page < 1 ? 1 : page; }
    RECT GetThumbRect() const;
    void SetOwner(CControlUI* owner) { owner_ = owner; }

  protected:
    void PaintStatusImage(dui::Canvas& canvas) override;

  private:
    CControlUI* owner_ = nullptr;
    bool defaultsApplied_ = false;
    int range_ = 0;
    int scrollPos_ = 0;
    int page_ = 1;
    bool dragging_ = false;
    int dragStartY_ = 0;
    int dragStartPos_ = 0;
    std::wstring thumbNormal_, thumbHot_, thumbPushed_, bkNormal_;
};

class DUI_API CListHeaderItemUI : public CLabelUI {
  public:
    const wchar_t* GetClass() const override { return L"ListHeaderItem"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  private:
    int sepWidth_ = 0;
};

class DUI_API CListHeaderUI : public CHorizontalLayoutUI {
  public:
    const wchar_t* GetClass() const override { return L"ListHeader"; }
    // As tall as its tallest item unless the layout fixes a height.
    SIZE EstimateSize(SIZE available) override;
};

// The scrolling part of a list.
class DUI_API CListBodyUI : public CVerticalLayoutUI {
  public:
    explicit CListBodyUI(CListUI* owner) : owner_(owner) {}
    const wchar_t* GetClass() const override { return L"ListBody"; }
    void SetPos(RECT pos) override;
    void DoPaint(dui::Canvas& canvas, const RECT& dirty) override;
    CControlUI* FindControlAt(POINT pt) override;
    void DoEvent(TEventUI& event) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void EnableScrollBar(bool on);
    CScrollBarUI* GetVerticalScrollBar() const { return scrollBar_.get(); }
    void Scrolled() {
        SetPos(pos_);
        Invalidate();
    }

  private:
    CListUI* owner_;
    std::unique_ptr<CScrollBarUI> scrollBar_;
};

class DUI_API CListUI : public CContainerUI {
  public:
    CListUI();
    const wchar_t* GetClass() const override { return L"List"; }
    // A header element becomes the header; anything else joins the body, which
    // owns it from then on.
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    int GetCount() const;
    CControlUI* GetItemAt(int index) const;
    CListHeaderUI* GetHeader() const { return header_; }
    CScrollBarUI* GetVerticalScrollBar() const { return body_->GetVerticalScrollBar(); }
    void SetScrollPos(int pos);

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetPos(RECT pos) override;
    void DoEvent(TEventUI& event) override;

    // What the elements draw with.
    struct ItemStyle {
        int font = -1;
        uint32_t textColor = 0xFF000000u;
        uint32_t disabledTextColor = 0xFFCCCCCC;
        uint32_t bkColor = 0;
        dui::TextAlign align = dui::kAlignLeft;
        RECT textPadding{};
    };
    const ItemStyle& GetItemStyle() const { return itemStyle_; }
    // The horizontal span of column i: the header item's, or the whole row.
    void GetColumnSpan(int column, const RECT& row, int& left, int& right) const;

  private:
    // Both are among the container's own items, which own them.
    CListHeaderUI* header_ = nullptr;
    CListBodyUI* body_ = nullptr;
    ItemStyle itemStyle_;
};

class DUI_API CListTextElementUI : public CControlUI {
  public:
    CListTextElementUI() { fixedHeight_ = 20; }
    const wchar_t* GetClass() const override { return L"ListTextElement"; }
    void SetText(int column, const wchar_t* text);
    CDuiString GetText(int column) const;
    using CControlUI::GetText;
    // The text of column 0 (what a layout's text= gives the row).
    void SetText(const wchar_t* text) override { SetText(0, text); }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetOwner(CListUI* owner) { owner_ = owner; }

  protected:
    void PaintText(dui::Canvas& canvas) override;

  private:
    CListUI* owner_ = nullptr;
    std::vector<std::wstring> columns_;
};
