// Containers that own and arrange their children: the plain container, the
// vertical and horizontal layouts, and the tab layout that shows one page.
#pragma once
#include <memory>
#include <vector>

#include "dui/Control.h"

class DUI_API CContainerUI : public CControlUI {
  public:
    CContainerUI() = default;
    ~CContainerUI() override;
    const wchar_t* GetClass() const override { return L"Container"; }

    // The container owns what it is given and frees it with itself.
    virtual bool Add(CControlUI* control);
    virtual bool Remove(CControlUI* control);
    virtual void RemoveAll();
    int GetCount() const { return static_cast<int>(items_.size()); }
    CControlUI* GetItemAt(int index) const;

    RECT GetInset() const { return inset_; }
    void SetInset(RECT inset);

    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void SetPos(RECT pos) override;
    void DoPaint(dui::Canvas& canvas, const RECT& dirty) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControlByName(const std::wstring& name) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;

  protected:
    RECT InnerRect() const;
    std::vector<std::unique_ptr<CControlUI>> items_;
    RECT inset_{};
};

class DUI_API CVerticalLayoutUI : public CContainerUI {
  public:
    const wchar_t* GetClass() const override { return L"VerticalLayout"; }
    void SetPos(RECT pos) override;
};

class DUI_API CHorizontalLayoutUI : public CContainerUI {
  public:
    const wchar_t* GetClass() const override { return L"HorizontalLayout"; }
    void SetPos(RECT pos) override;
};

class DUI_API CTabLayoutUI : public CContainerUI {
  public:
    const wchar_t* GetClass() const override { return L"TabLayout"; }
    bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control) override;
    // Shows page index and hides the others; false for an index out of range.
    bool SelectItem(int index);
    int GetCurSel() const { return current_; }
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  private:
    int current_ = 0;
};

namespace dui {
// Stacks children along one axis: fixed sizes first, the rest shared equally.
void LayoutLine(const std::vector<std::unique_ptr<CControlUI>>& items, const RECT& inner,
                bool vertical, int offset = 0);
}  // namespace dui
