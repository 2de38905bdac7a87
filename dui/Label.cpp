/*
 * Turns layout attributes into stored style fields, and builds a fresh TextStyle from them
 * whenever text is measured or painted. The button adds state on top: it keeps no hot or pushed
 * flag but asks the manager which control is hot or pressed, so its mouse handlers mostly just
 * request a repaint. Names a class does not know go up to its base class.
 */
#include "dui/Label.h"

#include <algorithm>

#include "dui/Attributes.h"
#include "dui/PaintManager.h"

using namespace dui;

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"font") {
        font_ = ParseInt(value, -1);
    } else if (name == L"textcolor") {
        textColor_ = ParseColor(value);
    } else if (name == L"disabledtextcolor") {
        disabledTextColor_ = ParseColor(value);
    } else if (name == L"align") {
        align_ = value == L"center" ? kAlignCenter : value == L"right" ? kAlignRight : kAlignLeft;
    } else if (name == L"valign") {
        // "center" and "vcenter" (and anything unknown) centre vertically.
        valign_ = value == L"top" ? kAlignTop : value == L"bottom" ? kAlignBottom : kAlignVCenter;
    } else if (name == L"textpadding") {
        textPadding_ = ParseRect(value);
    } else if (name == L"multiline" || name == L"wordbreak") {
        wrap_ = ParseBool(value);
    } else if (name == L"autocalcwidth") {
        autoCalcWidth_ = ParseBool(value);
        // The width now depends on the text, so the parent has to lay out again; the Invalidate
        // below would only repaint at the old size.
        NeedParentUpdate();
    } else if (name == L"rhaa") {
        renderHint_ = ParseInt(value);
    } else {
        CControlUI::SetAttribute(name, value);
        return;
    }
    Invalidate();
}

void CLabelUI::SetText(const wchar_t* text) {
    CControlUI::SetText(text);
    if (autoCalcWidth_)
        NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE available) {
    SIZE s = CControlUI::EstimateSize(available);
    if (autoCalcWidth_) {
        SIZE t = MeasureText(text_, CurrentStyle());
        // Text 80 wide with paddings of 5 and 5 gives 90. The height stays as the base class
        // estimated it.
        s.cx = std::min<int>(kMaxExtent, t.cx + textPadding_.left + textPadding_.right);
        if (s.cx == 0)
            s.cx = 1;  // empty text still keeps its place fixed
    }
    return s;
}

TextStyle CLabelUI::CurrentStyle() const {
    TextStyle style;
    if (manager_)
        style.font = manager_->GetFont(font_);
    style.color = textColor_;
    // A disabled colour of 0 means none was set, and the normal colour stays.
    if (!enabled_ && disabledTextColor_)
        style.color = disabledTextColor_;
    style.align = align_;
    style.valign = valign_;
    style.wrap = wrap_;
    style.renderHint = renderHint_;
    return style;
}

RECT CLabelUI::TextRect() const {
    RECT r = pos_;
    r.left += textPadding_.left;
    r.top += textPadding_.top;
    r.right -= textPadding_.right;
    r.bottom -= textPadding_.bottom;
    return r;
}

void CLabelUI::PaintText(Canvas& canvas) {
    canvas.DrawText(text_, TextRect(), CurrentStyle());
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"normalimage") {
        normalImage_ = value;
    } else if (name == L"hotimage") {
        hotImage_ = value;
    } else if (name == L"pushedimage") {
        pushedImage_ = value;
    } else if (name == L"disabledimage") {
        disabledImage_ = value;
    } else if (name == L"hottextcolor") {
        hotTextColor_ = ParseColor(value);
    } else if (name == L"pushedtextcolor") {
        pushedTextColor_ = ParseColor(value);
    } else {
        CLabelUI::SetAttribute(name, value);
        return;
    }
    Invalidate();
}

bool CButtonUI::IsHot() const {
    return enabled_ && manager_ && manager_->GetHot() == this;
}

bool CButtonUI::IsPushed() const {
    // IsHot has already checked the manager pointer. Needing both states means a held button looks
    // released while the pointer is off it, and pushed again when it returns.
    return IsHot() && manager_->GetPressed() == this;
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
        case UIEVENT_BUTTONDOWN:
            Invalidate();
            break;
        case UIEVENT_BUTTONUP:
            Invalidate();
            // Only a release inside the button counts as a click, so dragging off cancels it.
            // SendNotify just queues, so receivers do not run inside this handler.
            if (enabled_ && Contains(pos_, event.ptMouse) && manager_)
                manager_->SendNotify(this, L"click");
            break;
        default:
            CLabelUI::DoEvent(event);
            break;
    }
}

void CButtonUI::PaintStatusImage(Canvas& canvas) {
    const std::wstring* image = &normalImage_;
    // A state without an image of its own falls through to the next test and in the end to the
    // normal image. A disabled button can only reach the normal one, because IsPushed and IsHot
    // both need enabled_.
    if (!enabled_ && !disabledImage_.empty()) {
        image = &disabledImage_;
    } else if (IsPushed() && !pushedImage_.empty()) {
        image = &pushedImage_;
    } else if (IsHot() && !hotImage_.empty()) {
        image = &hotImage_;
    }
    PaintImage(canvas, *image, pos_);
}

TextStyle CButtonUI::CurrentStyle() const {
    TextStyle style = CLabelUI::CurrentStyle();
    // Pushed implies hot, so it must be tested first or its colour would never show.
    if (IsPushed() && pushedTextColor_) {
        style.color = pushedTextColor_;
    } else if (IsHot() && hotTextColor_) {
        style.color = hotTextColor_;
    }
    return style;
}
