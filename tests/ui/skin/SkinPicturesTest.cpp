// Pictures of the product's skin for people to look at: every state of the
// updater window and the box in all six languages, drawn off screen the way the
// windows show them, into build/screenshots/skins/, with one contact sheet.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dui/Pixels.h"
#include "dui/Render.h"
#include "dui/UIlib.h"
#include "dui/Utf8.h"
#include "platform/Resources.h"
#include "tests/support/Sandbox.h"
#include "tests/support/gui/ContactSheet.h"

namespace {

// The language number indexes this array, kPercentFormats and kNotes alike, so all three must keep
// the same order.
const char* const kSuffixes[] = {"", "_en", "_hk", "_ja", "_vi", "_id"};
// The doubled percent sign prints as a single one: "%d%%" with 42 gives "42%".
const wchar_t* const kPercentFormats[] = {
    L"\u4e0b\u8f7d%d%%", L"%d%%", L"\u4e0b\u8f09%d%%", L"%d%%", L"%d%%", L"%d%%"};
// Two release-note lines as a client of that language would send them.
const wchar_t* const kNotes[][2] = {
    {L"1. \u4fee\u590d\u4e86\u542f\u52a8\u65f6\u5076\u5c14\u5361\u987f\u7684\u95ee\u9898",
     L"2. \u4e0b\u8f7d\u66f4\u5feb\uff0c\u5360\u7528\u66f4\u5c11\u7684\u5185\u5b58"},
    {L"1. Fixed an occasional stall at start-up", L"2. Faster downloads that use less memory"},
    {L"1. \u4fee\u5fa9\u4e86\u555f\u52d5\u6642\u5076\u723e\u5361\u9813\u7684\u554f\u984c",
     L"2. \u4e0b\u8f09\u66f4\u5feb\uff0c\u4f54\u7528\u66f4\u5c11\u7684\u8a18\u61b6\u9ad4"},
    {L"1. \u8d77\u52d5\u6642\u306b\u307e\u308c\u306b\u6b62\u307e\u308b\u554f\u984c\u3092\u4fee"
     L"\u6b63\u3057\u307e\u3057\u305f",
     L"2. \u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u304c\u901f\u304f\u306a\u308a\u307e\u3057\u305f"},
    {L"1. S\u1eeda l\u1ed7i th\u1ec9nh tho\u1ea3ng b\u1ecb treo khi kh\u1edfi \u0111\u1ed9ng",
     L"2. T\u1ea3i v\u1ec1 nhanh h\u01a1n, d\u00f9ng \u00edt b\u1ed9 nh\u1edb h\u01a1n"},
    {L"1. Memperbaiki macet sesekali saat mulai", L"2. Unduhan lebih cepat dan hemat memori"},
};
const wchar_t kVersion[] = L"3.2.1";
constexpr int kProgress = 42;

// The values index kStateNames and set the order of the columns in the contact sheet. The test
// loops from kConfirm to kBox, so kBox has to stay last.
enum State { kConfirm, kDownload, kFailed, kFinish, kBox };
const char* const kStateNames[] = {"confirm", "download", "failed", "finish", "box"};

std::string ShotDir() {
    std::string dir = testing_support::BinDir() + "/../screenshots";
    // The results of mkdir are ignored because the directories may exist from an earlier run. Each
    // call creates one level only, so the parent comes first.
    mkdir(dir.c_str(), 0755);
    dir += "/skins";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A name that isn't found is passed over, whereas Prepare uses its other controls directly and so
// needs a layout that holds them all.
void Show(CPaintManagerUI& pm, const wchar_t* name, bool visible) {
    if (CControlUI* c = pm.FindControl(name))
        c->SetVisible(visible);
}

// Sets the updater window's controls as the window does on its way to the state.
void Prepare(CPaintManagerUI& pm, int language, State state) {
    for (const wchar_t* list : {L"up_notesContent", L"fp_notesContent"}) {
        auto* notes = dynamic_cast<CListUI*>(pm.FindControl(list));
        for (const wchar_t* line : kNotes[language]) {
            // The list owns the row once it is added, so nothing here deletes it.
            auto* row = new CListTextElementUI();
            notes->Add(row);
            row->ApplyAttributeList(
                L"enabled=\"false\" maxheight=\"20\" height=\"20\" sepwidth=\"1\"");
            row->SetText(0, line);
        }
    }
    for (const wchar_t* name : {L"up_versionNumber", L"dp_versionNumber", L"fp_versionNumber"})
        pm.FindControl(name)->SetText(kVersion);
    auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab"));
    // Downloading and failed share page 1 and differ only in which of its controls are shown.
    tab->SelectItem(state == kConfirm ? 0 : state == kFinish ? 2 : 1);
    if (state == kDownload || state == kFailed) {
        auto* bar = static_cast<CProgressUI*>(pm.FindControl(L"downloadProgress"));
        bar->SetValue(kProgress);
        wchar_t text[260];
        std::swprintf(text, 260, kPercentFormats[language], kProgress);
        CControlUI* percent = pm.FindControl(L"downloadPercent");
        percent->SetText(text);
        // The left padding moves the label along with the progress. For a bar 432 wide it is (432
        // - 12) / 100.0 * 42 = 176.4, cut to 176.
        percent->SetPadding(static_cast<int>((bar->GetFixedWidth() - 12) / 100.0 * kProgress), 0, 0,
                            0);
    }
    // The failed state builds on the download settings made above, so this block must come after
    // them, or the padding it resets would be set again.
    if (state == kFailed) {
        Show(pm, L"dp_tipDownload", false);
        Show(pm, L"dp_tipFailed", true);
        Show(pm, L"downloadProgress", false);
        Show(pm, L"downloadPercent", false);
        pm.FindControl(L"downloadPercent")->SetPadding(0, 0, 0, 0);
        Show(pm, L"retryButton", true);
    }
}

// A straight-alpha picture as a cairo surface (premultiplied).
cairo_surface_t* ToSurface(const DuiImage& image) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        // Rows are reached through cairo's stride, because cairo decides the row length in bytes
        // and may pad it.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width; ++x)
            row[x] = dui::Premultiply(image.At(x, y));
    }
    // Tells cairo that the pixels were written directly, behind its back, so that it doesn't use
    // anything it cached.
    cairo_surface_mark_dirty(s);
    return s;
}

// Keeps the rendered picture after its own file is written, so the contact sheet can be made
// without rendering again.
struct Shot {
    std::string name;
    DuiImage image;
};

}  // namespace

TEST(SkinPictures, EveryStateOfBothWindowsInEveryLanguage) {
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourceZip(102);
    const std::string dir = ShotDir();
    // Rows: languages; columns: the updater's four states, then the box.
    std::vector<std::vector<Shot>> sheet(6);
    for (int language = 0; language < 6; ++language) {
        for (int state = kConfirm; state <= kBox; ++state) {
            const std::string stem = state == kBox ? "TipsBoxWnd" : "UpdaterWnd";
            const std::string layout = stem + kSuffixes[language];
            Shot shot;
            shot.name = state == kBox ? layout : layout + "-" + kStateNames[state];
            SCOPED_TRACE(shot.name);
            // A new manager for each state means Prepare starts from the layout as loaded; with a
            // shared one the note rows would pile up and earlier visibility changes would remain.
            CPaintManagerUI pm;
            ASSERT_TRUE(pm.LoadSkin(dui::Utf8ToWide((layout + ".xml").c_str()).c_str()));
            // The box has none of the controls that Prepare uses without a check.
            if (state != kBox)
                Prepare(pm, language, State(state));
            ASSERT_TRUE(pm.Render(shot.image));
            cairo_surface_t* s = ToSurface(shot.image);
            EXPECT_TRUE(dui_test::WritePng(s, dir + "/" + shot.name + ".png"));
            cairo_surface_destroy(s);
            // The shot is moved from here, so this has to stay the last use of it in the loop.
            sheet[size_t(language)].push_back(std::move(shot));
        }
    }

    // The contact sheet, each picture captioned with its file name.
    std::vector<std::vector<dui_test::SheetCell>> cells(sheet.size());
    for (size_t row = 0; row < sheet.size(); ++row) {
        for (const Shot& shot : sheet[row])
            cells[row].push_back({shot.name, ToSurface(shot.image)});
    }
    EXPECT_TRUE(dui_test::WriteContactSheet(cells, dir + "/contact-sheet.png"));
    for (const auto& row : cells) {
        for (const dui_test::SheetCell& cell : row)
            cairo_surface_destroy(cell.picture);
    }
}
