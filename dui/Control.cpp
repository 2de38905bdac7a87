/*
 * Keeps the state shared by all controls and turns changes to it into requests to the paint
 * manager. Changes of looks ask for a repaint through Invalidate, changes of size or visibility
 * for a new layout as well through NeedParentUpdate. Without a manager both do nothing and the
 * value is just stored. Layout later calls EstimateSize and SetPos, and painting and hit tests
 * work from the pos_ stored there.
 */
#include "dui/Control.h"

#include "dui/Attributes.h"
#include "dui/PaintManager.h"
#include "dui/Render.h"

using namespace dui;

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    // The derived parts are already destroyed here, so the manager can use this only as a plain
    // CControlUI. The manager must outlive the controls attached to it.
    if (manager_)
        manager_->ReapControl(this);
}

void CControlUI::SetText(const wchar_t* text) {
    std::wstring t = text ? text : L"";
    if (t == text_)
        return;
    text_ = t;
    Invalidate();
}

void CControlUI::SetVisible(bool visible) {
    if (visible_ == visible)
        return;
    visible_ = visible;
    NeedParentUpdate();
}

void CControlUI::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Invalidate();
}

void CControlUI::SetPadding(RECT padding) {
    padding_ = padding;
    NeedParentUpdate();
}

void CControlUI::SetPadding(int left, int top, int right, int bottom) {
    RECT r{};
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    SetPadding(r);
}

void CControlUI::SetFixedWidth(int width) {
    // Clamped to 0..kMaxExtent: 5000 becomes 4096 and -1 becomes 0, which LayoutLine treats as no
    // fixed size.
    fixedWidth_ = width < 0 ? 0 : (width > kMaxExtent ? kMaxExtent : width);
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int height) {
    fixedHeight_ = height < 0 ? 0 : (height > kMaxExtent ? kMaxExtent : height);
    NeedParentUpdate();
}

void CControlUI::ApplyAttributeList(const wchar_t* list) {
    if (!list)
        return;
    // Applied in list order through the virtual SetAttribute, so a repeated name ends with its
    // last value and derived classes see their own names.
    for (const auto& attr : ParseAttributeList(list))
        SetAttribute(attr.first, attr.second);
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"name") {
        name_ = value;
    } else if (name == L"text") {
        SetText(value.c_str());
    } else if (name == L"width") {
        SetFixedWidth(ParseSize(value));
    } else if (name == L"height") {
        SetFixedHeight(ParseSize(value));
    } else if (name == L"minwidth") {
        minWidth_ = ParseSize(value);
    } else if (name == L"maxwidth") {
        maxWidth_ = ParseSize(value);
    } else if (name == L"minheight") {
        minHeight_ = ParseSize(value);
    } else if (name == L"maxheight") {
        maxHeight_ = ParseSize(value);
    } else if (name == L"padding") {
        SetPadding(ParseRect(value));
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"bkcolor") {
        bkColor_ = ParseColor(value);
    } else if (name == L"bkimage") {
        bkImage_ = value;
    } else if (name == L"bordercolor") {
        borderColor_ = ParseColor(value);
    } else if (name == L"bordersize") {
        borderSize_ = ParseSize(value);
    }
    // Needed for the values stored directly above, such as colours and images, which have no
    // setter to ask for the repaint.
    Invalidate();
}

void CControlUI::SetPos(RECT pos) {
    pos_ = pos;
}

SIZE CControlUI::EstimateSize(SIZE available) {
    (void)available;
    SIZE s{};
    s.cx = fixedWidth_;
    s.cy = fixedHeight_;
    return s;
}

void CControlUI::DoPaint(Canvas& canvas, const RECT& dirty) {
    (void)dirty;
    if (IsEmpty(pos_))
        return;
    // Everything below stays inside pos_. The border is drawn last so that background, status
    // image and text cannot cover it.
    ClipScope clip(canvas, pos_);
    PaintBackground(canvas);
    PaintStatusImage(canvas);
    PaintText(canvas);
    canvas.StrokeRect(pos_, borderColor_, borderSize_);
}

void CControlUI::PaintBackground(Canvas& canvas) {
    canvas.FillRect(pos_, bkColor_);
    PaintImage(canvas, bkImage_, pos_);
}

void CControlUI::PaintImage(Canvas& canvas, const std::wstring& image, const RECT& dest) {
    if (image.empty())
        return;
    canvas.DrawImage(ParseImageSpec(image), dest);
}

// A wheel event climbs from parent to parent until an override handles it or the root is reached;
// other events end here.
void CControlUI::DoEvent(TEventUI& event) {
    // Plain controls hand the mouse wheel to the container that scrolls.
    if (event.Type == UIEVENT_SCROLLWHEEL && parent_)
        parent_->DoEvent(event);
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    // Contains leaves out the right and bottom edges, so a point on the line between two adjoining
    // controls hits just one. Disabled controls are still hit.
    if (!visible_ || !Contains(pos_, pt))
        return nullptr;
    return this;
}

CControlUI* CControlUI::FindControlByName(const std::wstring& name) {
    return name_ == name ? this : nullptr;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    manager_ = manager;
    parent_ = parent;
}

void CControlUI::Invalidate() {
    if (manager_)
        manager_->Invalidate();
}

void CControlUI::NeedParentUpdate() {
    if (manager_) {
        manager_->NeedUpdate();
        manager_->Invalidate();
    }
}
