/*
 * Scrolls a column of rows under an optional scrollbar and lines their text up with the header's
 * items. The list gives the header its height and the body the rest; the body measures its rows,
 * sets the bar's range and places the rows at the bar's position. Wheel, drag and page clicks all
 * end in CScrollBarUI::SetScrollPos, which has the body lay out again. Rows hold only their texts
 * and fetch style and column spans from the list when they paint.
 */
#include "dui/List.h"

#include <algorithm>

#include "dui/Attributes.h"
#include "dui/PaintManager.h"

using namespace dui;

namespace {

// One wheel notch moves the list by this many pixels (an element's height in the skins).
constexpr int kWheelStep = 20;
// The thumb is kept at least this tall so it can still be grabbed in a long list, unless the track
// itself is shorter.
constexpr int kMinThumb = 10;

}  // namespace

// ---- scrollbar ----

void CScrollBarUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"thumbnormalimage") {
        thumbNormal_ = value;
    } else if (name == L"thumbhotimage") {
        thumbHot_ = value;
    } else if (name == L"thumbpushedimage") {
        thumbPushed_ = value;
    } else if (name == L"bknormalimage") {
        bkNormal_ = value;
    } else if (name == L"showbutton1" || name == L"showbutton2") {
        // Arrow buttons are not drawn; the thumb alone scrolls.
    } else {
        CControlUI::SetAttribute(name, value);
        return;
    }
    Invalidate();
}

void CScrollBarUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    // The skin's defaults are applied once, at the first real manager. Applying them again on a
    // later attach would overwrite attributes set since then.
    if (manager && !defaultsApplied_) {
        defaultsApplied_ = true;
        std::wstring defaults = manager->GetDefaultAttributeList(L"VScrollBar");
        if (!defaults.empty())
            ApplyAttributeList(defaults.c_str());
    }
}

void CScrollBarUI::SetScrollRange(int range) {
    range_ = std::max(0, range);
    // The position is corrected directly, without telling the body: the body calls this in the
    // middle of its own SetPos and reads the position right after.
    if (scrollPos_ > range_)
        scrollPos_ = range_;
}

void CScrollBarUI::SetScrollPos(int pos) {
    pos = std::clamp(pos, 0, range_);
    // Scrolling on at either end stops here and costs no new layout.
    if (pos == scrollPos_)
        return;
    scrollPos_ = pos;
    if (auto* body = dynamic_cast<CListBodyUI*>(owner_))
        body->Scrolled();
    Invalidate();
}

// The thumb takes the share of the track that the page takes of the whole content. With a track of
// 200, a page of 200 and a range of 300 it is 200 * 200 / 500 = 80 tall; at position 150 it starts
// 120 * 150 / 300 = 60 below the top. At full range its bottom meets the end of the track.
RECT CScrollBarUI::GetThumbRect() const {
    RECT r = pos_;
    int track = Height(pos_);
    if (range_ <= 0 || track <= 0)
        return r;
    // The product is formed in 64 bits because track times page can exceed an int. SetPageSize
    // keeps the page at 1 or more, so the divisor is positive.
    long long thumb = static_cast<long long>(track) * page_ / (page_ + range_);
    int th = static_cast<int>(std::max<long long>(std::min(kMinThumb, track), thumb));
    int top = pos_.top + static_cast<int>(static_cast<long long>(track - th) * scrollPos_ / range_);
    r.top = top;
    r.bottom = top + th;
    return r;
}

void CScrollBarUI::PaintStatusImage(Canvas& canvas) {
    PaintImage(canvas, bkNormal_, pos_);
    if (range_ <= 0)
        return;
    RECT thumb = GetThumbRect();
    const std::wstring* image = &thumbNormal_;
    bool hot = manager_ && manager_->GetHot() == this;
    if (dragging_ && !thumbPushed_.empty()) {
        image = &thumbPushed_;
    } else if (hot && !thumbHot_.empty()) {
        image = &thumbHot_;
    }
    PaintImage(canvas, *image, thumb);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN: {
            RECT thumb = GetThumbRect();
            if (Contains(thumb, event.ptMouse)) {
                dragging_ = true;
                dragStartY_ = event.ptMouse.y;
                dragStartPos_ = scrollPos_;
            } else if (event.ptMouse.y < thumb.top) {
                // A press outside the thumb moves one page towards the pointer; SetScrollPos
                // clamps the result to the range.
                SetScrollPos(scrollPos_ - page_);
            } else {
                SetScrollPos(scrollPos_ + page_);
            }
            Invalidate();
            break;
        }
        case UIEVENT_MOUSEMOVE:
            if (dragging_) {
                // This reverses GetThumbRect: with 120 pixels of free track and a range of 300, a
                // drag of 12 pixels scrolls 30. The distance is taken from the press, not from the
                // last move, so rounding does not add up. The manager keeps sending moves to the
                // pressed control, even outside the bar.
                int track = Height(pos_) - Height(GetThumbRect());
                if (track > 0) {
                    long long delta =
                        static_cast<long long>(event.ptMouse.y - dragStartY_) * range_ / track;
                    SetScrollPos(dragStartPos_ + static_cast<int>(delta));
                }
            }
            break;
        case UIEVENT_BUTTONUP:
            dragging_ = false;
            Invalidate();
            break;
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
            Invalidate();
            break;
        case UIEVENT_SCROLLWHEEL:
            // The bar leaves the wheel to the body, which turns it into a SetScrollPos on this
            // same bar.
            if (owner_)
                owner_->DoEvent(event);
            break;
        default:
            break;
    }
}

// ---- header ----

void CListHeaderItemUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"sepwidth") {
        sepWidth_ = ParseSize(value);
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

SIZE CListHeaderUI::EstimateSize(SIZE available) {
    SIZE s = CControlUI::EstimateSize(available);
    if (s.cy == 0) {
        for (auto& c : items_)
            s.cy = std::max<int>(s.cy, c->GetFixedHeight());
    }
    return s;
}

// ---- body ----

void CListBodyUI::EnableScrollBar(bool on) {
    if (on && !scrollBar_) {
        scrollBar_ = std::make_unique<CScrollBarUI>();
        scrollBar_->SetOwner(this);
        scrollBar_->SetManager(manager_, this);
    } else if (!on && scrollBar_) {
        scrollBar_.reset();
    }
    NeedParentUpdate();
}

void CListBodyUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CVerticalLayoutUI::SetManager(manager, parent);
    // The bar is not among items_, so the base class cannot reach it. A bar enabled before the
    // body had a manager gets its manager and skin defaults here.
    if (scrollBar_)
        scrollBar_->SetManager(manager, this);
}

void CListBodyUI::SetPos(RECT pos) {
    // Only the body's own rectangle is set through the base control; the rows are placed at the
    // end, once the scroll offset is known.
    CControlUI::SetPos(pos);
    RECT inner = InnerRect();
    long long content = 0;
    for (auto& c : items_) {
        if (!c->IsVisible())
            continue;
        RECT pad = c->GetPadding();
        // Only fixed heights count: two visible rows of 20 with no padding make 40, and a row
        // without a fixed height adds just its padding.
        content += pad.top + pad.bottom + c->GetFixedHeight();
    }
    int range = static_cast<int>(
        std::min<long long>(std::max<long long>(0, content - Height(inner)), 100 * kMaxExtent));
    int offset = 0;
    if (scrollBar_) {
        scrollBar_->SetPageSize(Height(inner));
        // The range goes in before the position is read, since a shorter content may pull the
        // position back. Reading first would lay the rows out past the end.
        scrollBar_->SetScrollRange(range);
        offset = scrollBar_->GetScrollPos();
        RECT bar = inner;
        if (range > 0) {
            // The bar takes its width from the right of the rows: an inner span of 0 to 100 and a
            // bar of 16 give rows 0 to 84. The max keeps the bar inside a body narrower than
            // itself.
            bar.left = std::max(inner.left, inner.right - scrollBar_->GetFixedWidth());
            inner.right = bar.left;
        } else {
            bar.left = bar.right;
        }
        scrollBar_->SetPos(bar);
    }
    LayoutLine(items_, inner, true, offset);
}

void CListBodyUI::DoPaint(Canvas& canvas, const RECT& dirty) {
    if (IsEmpty(pos_))
        return;
    CControlUI::DoPaint(canvas, dirty);
    RECT inner = InnerRect();
    // Rows partly scrolled out would otherwise paint over the header or the body's padding.
    ClipScope clip(canvas, inner);
    for (auto& c : items_) {
        if (!c->IsVisible())
            continue;
        const RECT& r = c->GetPos();
        // Right and bottom edges are exclusive, so a row that only touches the edge is skipped
        // too.
        if (r.bottom <= inner.top || r.top >= inner.bottom)
            continue;
        c->DoPaint(canvas, dirty);
    }
    if (scrollBar_ && scrollBar_->GetScrollRange() > 0)
        scrollBar_->DoPaint(canvas, dirty);
}

CControlUI* CListBodyUI::FindControlAt(POINT pt) {
    if (!visible_ || !Contains(pos_, pt))
        return nullptr;
    if (scrollBar_ && scrollBar_->GetScrollRange() > 0) {
        if (CControlUI* hit = scrollBar_->FindControlAt(pt))
            return hit;
    }
    // Rows scrolled out of view keep rectangles outside the inner area. Without this test they
    // could be hit through the padding.
    if (!Contains(InnerRect(), pt))
        return this;
    // Later items paint on top, so they are asked first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (CControlUI* hit = (*it)->FindControlAt(pt))
            return hit;
    }
    return this;
}

void CListBodyUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // The wheel ends here: handed up, it would come back from the list.
        if (scrollBar_ && scrollBar_->GetScrollRange() > 0) {
            // A standard wheel notch is 120, so a delta of 240 scrolls up by 2 * 20 = 40 pixels. A
            // finer wheel's 30 divides to 0 and is counted as one whole notch by its sign.
            int notches = event.wheelDelta / 120;
            if (notches == 0)
                notches = event.wheelDelta > 0 ? 1 : -1;
            scrollBar_->SetScrollPos(scrollBar_->GetScrollPos() - notches * kWheelStep);
        }
        return;
    }
    CVerticalLayoutUI::DoEvent(event);
}

// ---- list ----

CListUI::CListUI() {
    body_ = new CListBodyUI(this);
    // The base class Add is named on purpose: the list's own Add would hand the body to itself.
    CContainerUI::Add(body_);
}

bool CListUI::Add(CControlUI* control) {
    if (!control)
        return false;
    if (auto* header = dynamic_cast<CListHeaderUI*>(control)) {
        if (header_)
            CContainerUI::Remove(header_);
        header_ = header;
        return CContainerUI::Add(header);
    }
    // The row needs its list for the item style and column spans; without an owner it draws with
    // defaults across its full width.
    if (auto* element = dynamic_cast<CListTextElementUI*>(control))
        element->SetOwner(this);
    return body_->Add(control);
}

bool CListUI::Remove(CControlUI* control) {
    if (control == header_) {
        // The pointer is cleared first because the container owns the header, and it must not
        // outlive the removal.
        header_ = nullptr;
        return CContainerUI::Remove(control);
    }
    return body_->Remove(control);
}

void CListUI::RemoveAll() {
    // Only the rows go. Header and body stay in the container, since body_ is used without a null
    // check throughout.
    body_->RemoveAll();
}

int CListUI::GetCount() const {
    return body_->GetCount();
}

CControlUI* CListUI::GetItemAt(int index) const {
    return body_->GetItemAt(index);
}

void CListUI::SetScrollPos(int pos) {
    if (CScrollBarUI* bar = body_->GetVerticalScrollBar())
        bar->SetScrollPos(pos);
}

void CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"vscrollbar") {
        body_->EnableScrollBar(ParseBool(value));
    } else if (name == L"itemfont") {
        itemStyle_.font = ParseInt(value, -1);
    } else if (name == L"itemtextcolor") {
        itemStyle_.textColor = ParseColor(value);
    } else if (name == L"itemdisabledtextcolor") {
        itemStyle_.disabledTextColor = ParseColor(value);
    } else if (name == L"itembkcolor") {
        itemStyle_.bkColor = ParseColor(value);
    } else if (name == L"itemalign") {
        itemStyle_.align = value == L"center"  ? kAlignCenter
                           : value == L"right" ? kAlignRight
                                               : kAlignLeft;
    } else if (name == L"itemtextpadding") {
        itemStyle_.textPadding = ParseRect(value);
    } else {
        CContainerUI::SetAttribute(name, value);
        return;
    }
    // Rows read the item style when they paint, so a repaint is enough to show a change.
    Invalidate();
}

void CListUI::SetPos(RECT pos) {
    CControlUI::SetPos(pos);
    RECT inner = InnerRect();
    RECT headerRect = inner;
    // Without a visible header this strip has no height and the body gets the whole inner area.
    // With inner from 0 to 300 and a header of 24, the body runs from 24 to 300.
    headerRect.bottom = headerRect.top;
    if (header_ && header_->IsVisible()) {
        SIZE available{};
        available.cx = Width(inner);
        available.cy = Height(inner);
        headerRect.bottom = std::min(inner.bottom, inner.top + header_->EstimateSize(available).cy);
        header_->SetPos(headerRect);
    }
    RECT bodyRect = inner;
    bodyRect.top = headerRect.bottom;
    body_->SetPos(bodyRect);
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        body_->DoEvent(event);
        return;
    }
    CContainerUI::DoEvent(event);
}

void CListUI::GetColumnSpan(int column, const RECT& row, int& left, int& right) const {
    left = row.left;
    right = row.right;
    // A column with no header item spans the whole row.
    if (!header_ || column < 0 || column >= header_->GetCount())
        return;
    const RECT& r = header_->GetItemAt(column)->GetPos();
    if (Width(r) <= 0)
        return;  // a header of no size leaves the whole row
    left = r.left;
    // The header runs above the scrollbar while the rows stop short of it. With a row of 0 to 284
    // and a last item of 200 to 300, the column is 200 to 284.
    right = std::min(row.right, r.right);
}

// ---- text element ----

void CListTextElementUI::SetText(int column, const wchar_t* text) {
    // Columns 0 to 64 are accepted and others ignored, which bounds the resize below; skipped
    // columns become empty strings.
    if (column < 0 || column > 64)
        return;
    if (columns_.size() <= size_t(column))
        columns_.resize(size_t(column) + 1);
    columns_[size_t(column)] = text ? text : L"";
    // The inherited text is kept in step with column 0, so code that knows only the base control
    // sees the row's text.
    if (column == 0)
        text_ = columns_[0];
    Invalidate();
}

CDuiString CListTextElementUI::GetText(int column) const {
    return column >= 0 && size_t(column) < columns_.size() ? CDuiString(columns_[size_t(column)])
                                                           : CDuiString();
}

void CListTextElementUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"sepwidth")
        return;  // columns are separated by the header
    CControlUI::SetAttribute(name, value);
}

void CListTextElementUI::PaintText(Canvas& canvas) {
    CListUI::ItemStyle itemStyle = owner_ ? owner_->GetItemStyle() : CListUI::ItemStyle();
    canvas.FillRect(pos_, itemStyle.bkColor);
    TextStyle style;
    if (manager_)
        style.font = manager_->GetFont(itemStyle.font);
    style.color = enabled_ ? itemStyle.textColor : itemStyle.disabledTextColor;
    style.align = itemStyle.align;
    style.valign = kAlignVCenter;
    for (size_t i = 0; i < columns_.size(); ++i) {
        RECT r = pos_;
        if (owner_) {
            int left = r.left, right = r.right;
            // Spans are looked up at each paint, so rows follow the header without storing widths.
            owner_->GetColumnSpan(int(i), pos_, left, right);
            r.left = left;
            r.right = right;
        }
        r.left += itemStyle.textPadding.left;
        r.right -= itemStyle.textPadding.right;
        r.top += itemStyle.textPadding.top;
        r.bottom -= itemStyle.textPadding.bottom;
        canvas.DrawText(columns_[i], r, style);
    }
}
