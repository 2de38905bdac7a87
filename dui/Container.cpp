/*
 * Owns child controls, gives them rectangles and passes painting, hit tests, name searches and the
 * manager pointer down the tree. Changes to the children only ask the manager for a new layout;
 * SetPos does the placing, from pos_ less the inset. The vertical and horizontal layouts replace
 * that step with LayoutLine, while the tab layout keeps it and switches page visibility instead.
 * Layout and painting follow the order of items_.
 */
#include "dui/Container.h"

#include <algorithm>

#include "dui/Attributes.h"
#include "dui/PaintManager.h"

using namespace dui;

CContainerUI::~CContainerUI() {
    RemoveAll();
}

// Takes ownership on success, so the control must come from new and must not be in another
// container.
bool CContainerUI::Add(CControlUI* control) {
    if (!control)
        return false;
    items_.emplace_back(control);
    control->SetManager(manager_, this);
    NeedParentUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control) {
    auto it = std::find_if(
        items_.begin(), items_.end(),
        [control](const std::unique_ptr<CControlUI>& c) { return c.get() == control; });
    if (it == items_.end())
        return false;
    // Out of the list first, so that nothing reaches the control while it goes.
    std::unique_ptr<CControlUI> gone = std::move(*it);
    items_.erase(it);
    gone.reset();
    NeedParentUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    // Swapped out first, so that items_ is already empty while the children's destructors run.
    std::vector<std::unique_ptr<CControlUI>> items;
    items.swap(items_);
    for (auto& c : items)
        c.reset();
    NeedParentUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    return index < 0 || index >= GetCount() ? nullptr : items_[size_t(index)].get();
}

void CContainerUI::SetInset(RECT inset) {
    inset_ = inset;
    NeedParentUpdate();
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"inset") {
        SetInset(ParseRect(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

RECT CContainerUI::InnerRect() const {
    RECT r = pos_;
    r.left += inset_.left;
    r.top += inset_.top;
    r.right -= inset_.right;
    r.bottom -= inset_.bottom;
    // An inset wider than the control gives an empty rectangle, not a negative one: pos_ 0 to 100
    // with 60 on both sides gives left 60 and right 40, raised to 60.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

void CContainerUI::SetPos(RECT pos) {
    CControlUI::SetPos(pos);
    RECT inner = InnerRect();
    for (auto& c : items_) {
        if (c->IsVisible())
            c->SetPos(inner);
    }
}

void CContainerUI::DoPaint(Canvas& canvas, const RECT& dirty) {
    if (IsEmpty(pos_))
        return;
    CControlUI::DoPaint(canvas, dirty);
    // The clip object in CControlUI::DoPaint ended with that call, so the children need their own.
    // They paint after the border and can cover it.
    ClipScope clip(canvas, pos_);
    for (auto& c : items_) {
        if (c->IsVisible())
            c->DoPaint(canvas, dirty);
    }
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    if (!visible_ || !Contains(pos_, pt))
        return nullptr;
    // Backwards, because the last child is painted on top and must get the mouse first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (CControlUI* hit = (*it)->FindControlAt(pt))
            return hit;
    }
    return this;
}

CControlUI* CContainerUI::FindControlByName(const std::wstring& name) {
    // Parent before children, so the first of several equal names wins; an empty name matches the
    // first unnamed control.
    if (name_ == name)
        return this;
    for (auto& c : items_) {
        if (CControlUI* found = c->FindControlByName(name))
            return found;
    }
    return nullptr;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::SetManager(manager, parent);
    for (auto& c : items_)
        c->SetManager(manager, this);
}

namespace dui {

// The first pass adds up fixed sizes and padding and counts the children without a size; the
// second places them along a cursor. In a height of 300, a child of 100 with padding 10 above and
// below leaves 180, so two unpadded flexible children get 90 each. A positive offset shifts the
// line up or left without changing the shares.
void LayoutLine(const std::vector<std::unique_ptr<CControlUI>>& items, const RECT& inner,
                bool vertical, int offset) {
    const int along = vertical ? Height(inner) : Width(inner);
    const int across = vertical ? Width(inner) : Height(inner);
    SIZE available{};
    available.cx = Width(inner);
    available.cy = Height(inner);
    long long fixedTotal = 0;
    int flexible = 0;
    std::vector<SIZE> sizes(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        CControlUI* c = items[i].get();
        if (!c->IsVisible())
            continue;
        sizes[i] = c->EstimateSize(available);
        RECT pad = c->GetPadding();
        fixedTotal += vertical ? pad.top + pad.bottom : pad.left + pad.right;
        int size = vertical ? sizes[i].cy : sizes[i].cx;
        if (size > 0) {
            fixedTotal += size;
        } else {
            ++flexible;
        }
    }
    long long rest = along - fixedTotal;
    int share = flexible > 0 && rest > 0 ? static_cast<int>(rest / flexible) : 0;
    long long cursor = (vertical ? inner.top : inner.left) - offset;
    for (size_t i = 0; i < items.size(); ++i) {
        CControlUI* c = items[i].get();
        if (!c->IsVisible())
            continue;
        RECT pad = c->GetPadding();
        int size = vertical ? sizes[i].cy : sizes[i].cx;
        if (size <= 0)
            size = share;
        int lo = vertical ? c->GetMinHeight() : c->GetMinWidth();
        int hi = vertical ? c->GetMaxHeight() : c->GetMaxWidth();
        // Limits come after sharing, so space they free is not given to the others. A maximum of 0
        // means none, and the minimum wins over a smaller maximum.
        if (hi > 0 && size > hi)
            size = hi;
        if (size < lo)
            size = lo;
        int cross = vertical ? sizes[i].cx : sizes[i].cy;
        int crossPad = vertical ? pad.left + pad.right : pad.top + pad.bottom;
        if (cross <= 0)
            cross = std::max(0, across - crossPad);
        RECT r{};
        if (vertical) {
            cursor += pad.top;
            r.left = inner.left + pad.left;
            // Only the coordinate handed out is held within 8192 either way; the wider cursor goes
            // on adding up exactly.
            r.top =
                static_cast<int>(std::clamp<long long>(cursor, -2 * kMaxExtent, 2 * kMaxExtent));
            r.right = r.left + cross;
            r.bottom = r.top + size;
            cursor += size + pad.bottom;
        } else {
            cursor += pad.left;
            r.left =
                static_cast<int>(std::clamp<long long>(cursor, -2 * kMaxExtent, 2 * kMaxExtent));
            r.top = inner.top + pad.top;
            r.right = r.left + size;
            r.bottom = r.top + cross;
            cursor += size + pad.right;
        }
        c->SetPos(r);
    }
}

}  // namespace dui

void CVerticalLayoutUI::SetPos(RECT pos) {
    // Skips CContainerUI::SetPos, which would first give each visible child the whole inner
    // rectangle.
    CControlUI::SetPos(pos);
    LayoutLine(items_, InnerRect(), true);
}

void CHorizontalLayoutUI::SetPos(RECT pos) {
    CControlUI::SetPos(pos);
    LayoutLine(items_, InnerRect(), false);
}

bool CTabLayoutUI::Add(CControlUI* control) {
    if (!CContainerUI::Add(control))
        return false;
    // Overrides the page's own visibility. With current_ at 2, the first two pages are hidden as
    // they arrive and the third is shown.
    control->SetVisible(GetCount() - 1 == current_);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
    if (!CContainerUI::Remove(control))
        return false;
    // The selection is an index: with the last of three pages selected and removed, current_ goes
    // from 2 to 1. With no page left it ends at 0, so the next page added is shown.
    if (current_ >= GetCount())
        current_ = GetCount() - 1;
    if (current_ < 0)
        current_ = 0;
    for (int i = 0; i < GetCount(); ++i)
        items_[size_t(i)]->SetVisible(i == current_);
    return true;
}

bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount())
        return false;
    current_ = index;
    for (int i = 0; i < GetCount(); ++i)
        items_[size_t(i)]->SetVisible(i == index);
    NeedParentUpdate();
    return true;
}

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selectedid") {
        int index = ParseInt(value);
        // Kept even when that page does not exist yet, because the builder sets attributes before
        // it adds children.
        current_ = index < 0 ? 0 : index;
        if (current_ < GetCount())
            SelectItem(current_);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}
