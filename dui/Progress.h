// CProgressUI: a bar between a minimum and a maximum, the foreground image
// drawn up to the value, either stretched into that part or cut from the
// image at the bar's full size.
#pragma once
#include "dui/Label.h"

class DUI_API CProgressUI : public CLabelUI {
  public:
    CProgressUI() { align_ = dui::kAlignCenter; }
    const wchar_t* GetClass() const override { return L"Progress"; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    int GetValue() const { return value_; }
    // Kept within the range.
    void SetValue(int v);

  protected:
    void PaintStatusImage(dui::Canvas& canvas) override;

  private:
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    bool stretchFore_ = true;
    std::wstring foreImage_;
};
