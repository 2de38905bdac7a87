/*
 * Keeps a value between two bounds and draws the foreground image in proportion to it. Layout
 * attributes go through the same setters as calls from code, and both range setters end in
 * SetValue, which clamps the value and asks for a repaint.
 */
#include "dui/Progress.h"

#include "dui/Attributes.h"

using namespace dui;

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"min") {
        SetMinValue(ParseInt(value));
    } else if (name == L"max") {
        SetMaxValue(ParseInt(value));
    } else if (name == L"value") {
        SetValue(ParseInt(value));
    } else if (name == L"foreimage") {
        foreImage_ = value;
        Invalidate();
    } else if (name == L"isstretchfore") {
        stretchFore_ = ParseBool(value);
        Invalidate();
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

// The bound set last wins and moves the other: with 0 to 100, a minimum of 120 makes both 120, and
// PaintStatusImage draws nothing for such a range.
void CProgressUI::SetMinValue(int v) {
    min_ = v;
    if (max_ < min_)
        max_ = min_;
    SetValue(value_);
}

void CProgressUI::SetMaxValue(int v) {
    max_ = v;
    if (min_ > max_)
        min_ = max_;
    SetValue(value_);
}

void CProgressUI::SetValue(int v) {
    if (v < min_)
        v = min_;
    if (v > max_)
        v = max_;
    value_ = v;
    Invalidate();
}

void CProgressUI::PaintStatusImage(Canvas& canvas) {
    if (foreImage_.empty() || max_ <= min_)
        return;
    // Range 0 to 200, value 50 and a bar 300 wide give 0.25, so 75 pixels; the cast drops
    // fractions.
    double fraction = double(value_ - min_) / double(max_ - min_);
    int width = static_cast<int>(Width(pos_) * fraction);
    if (width <= 0)
        return;
    RECT part = pos_;
    part.right = pos_.left + width;
    ImageSpec image = ParseImageSpec(foreImage_);
    if (stretchFore_) {
        canvas.DrawImage(image, part);
        return;
    }
    // Not stretched: the image lies over the whole bar and only the value's
    // part of it shows.
    ClipScope clip(canvas, part);
    canvas.DrawImage(image, pos_);
}
