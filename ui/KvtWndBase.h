// CKvtWndBase: what the updater's two windows share: skins from the zip
// archive in resource 102, the window class style, Escape and Enter as close
// keys, and centring once created.
#pragma once
#include "dui/UIlib.h"

class CKvtWndBase : public WindowImplBase {
  public:
    CKvtWndBase();
    ~CKvtWndBase() override;

    // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS.
    UINT GetClassStyle() const override { return 11; }
    CDuiString GetSkinFolder() override { return CDuiString(L""); }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
    // Escape closes with 2 and Enter with 1; the key still goes on afterwards.
    LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // The layout for a language index: stem + "_en", "_hk", "_ja", "_vi" or "_id"
    // for 1 to 5, the plain stem for any other index; ".xml" appended.
    static CDuiString SkinFileForLanguage(const wchar_t* stem, int language);
    // The interface language of the product configuration (created on first use).
    static int LanguageIndex();
};
