// Controls that show text: the label (one line), the text (wraps), and the
// button with its normal, hot, pushed and disabled images.
#pragma once
#include "dui/Control.h"
#include "dui/Render.h"

class DUI_API CLabelUI : public CControlUI {
  public:
    const wchar_t* GetClass() const override { return L"Label"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    SIZE EstimateSize(SIZE available) override;
    void SetText(const wchar_t* text) override;

    void SetTextColor(uint32_t argb) { textColor_ = argb; }
    uint32_t GetTextColor() const { return textColor_; }
    int GetFont() const { return font_; }
    RECT GetTextPadding() const { return textPadding_; }

  protected:
    void PaintText(dui::Canvas& canvas) override;
    // The style the text is drawn in right now (font from the manager, colour by state).
    virtual dui::TextStyle CurrentStyle() const;
    RECT TextRect() const;

    int font_ = -1;
    uint32_t textColor_ = 0xFF000000u;
    uint32_t disabledTextColor_ = 0;
    dui::TextAlign align_ = dui::kAlignLeft;
    dui::TextVAlign valign_ = dui::kAlignVCenter;
    bool wrap_ = false;
    bool autoCalcWidth_ = false;
    int renderHint_ = 0;
    RECT textPadding_{};
};

class DUI_API CTextUI : public CLabelUI {
  public:
    CTextUI() { wrap_ = true; }
    const wchar_t* GetClass() const override { return L"Text"; }
};

class DUI_API CButtonUI : public CLabelUI {
  public:
    CButtonUI() { align_ = dui::kAlignCenter; }
    const wchar_t* GetClass() const override { return L"Button"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoEvent(TEventUI& event) override;
    bool TakesClicks() const override { return true; }
    bool IsHot() const;
    bool IsPushed() const;

  protected:
    void PaintStatusImage(dui::Canvas& canvas) override;
    dui::TextStyle CurrentStyle() const override;

    std::wstring normalImage_;
    std::wstring hotImage_;
    std::wstring pushedImage_;
    std::wstring disabledImage_;
    uint32_t hotTextColor_ = 0;
    uint32_t pushedTextColor_ = 0;
};
