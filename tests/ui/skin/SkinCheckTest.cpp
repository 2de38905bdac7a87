// The product's skin as the updater reads it: the archive linked in here as
// resource ZIPRES 102 is the file embedded in build/bin/updater, every layout is
// built by the window library, and each holds what the two windows look up.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "dui/Utf8.h"
#include "platform/Resources.h"
#include "tests/support/gui/LogCapture.h"
#include "tests/support/Sandbox.h"

namespace {

// The position in this array is the language number used throughout the file, and number 0, with
// its empty suffix, is the reference the other languages are compared with. The loops run to a
// literal 6, so a new suffix also needs those bounds, the 29-file count and the starts array of
// the percent test changed.
const char* const kLanguages[] = {"", "_en", "_hk", "_ja", "_vi", "_id"};
// The index of "_ja" in kLanguages, so it has to move if that array is reordered.
constexpr int kJapanese = 3;

struct Image {
    const char* name;
    int width, height;
};
// These 17 rows serve three tests: the archive's file list, the PNG header check, and the check
// that shipped images and images named in the layouts are the same set. A new picture therefore
// needs a row here and a use in a layout.
const Image kImages[] = {
    {"bg.png", 520, 370},         {"bg_tips.png", 526, 284},      {"btn_close.png", 39, 39},
    {"close_normal.png", 72, 72}, {"sure_normal.png", 360, 96},   {"sure_hot.png", 360, 96},
    {"sure_push.png", 360, 96},   {"cancel_normal.png", 360, 96}, {"cancel_hot.png", 360, 96},
    {"cancel_push.png", 360, 96}, {"gray.png", 432, 20},          {"blue.png", 432, 20},
    {"tip_per.png", 68, 39},      {"tips_icon.png", 120, 120},    {"rollnormal.png", 12, 120},
    {"rollhot.png", 12, 120},     {"rollclick.png", 12, 120},
};

// A control the windows look up: its class, the tab page it lies on (-1: outside
// the tabs) and whether it shows when the window first appears.
struct Named {
    const char* name;
    const wchar_t* cls;
    // PageOf also returns -1 when a window has no updaterTab at all, which is why the box's
    // controls carry -1 too.
    int page;
    // This is the control's own flag, not whether its page is showing: downloadProgress is
    // expected visible although its page 1 is expected hidden at first.
    bool visible;
};
// The rows are compared with the full set of names in the layout, so a control named there without
// a row here fails the test just as a missing one does.
const Named kUpdaterNames[] = {
    {"updaterTab", L"TabLayout", -1, true},     {"closeButton", L"Button", -1, true},
    {"cancelButton", L"Button", 0, true},       {"updateButton", L"Button", 0, true},
    {"restartButton", L"Button", 2, true},      {"retryButton", L"Button", 1, false},
    {"downloadProgress", L"Progress", 1, true}, {"downloadPercent", L"Label", 1, true},
    {"dp_tipDownload", L"Text", 1, true},       {"dp_tipFailed", L"Text", 1, false},
    {"up_notesContent", L"List", 0, true},      {"fp_notesContent", L"List", 2, true},
    {"up_versionNumber", L"Text", 0, true},     {"dp_versionNumber", L"Text", 1, true},
    {"fp_versionNumber", L"Text", 2, true},
};
const Named kBoxNames[] = {
    {"tipCloseButton", L"Button", -1, true},
    {"continueButton", L"Button", -1, true},
    {"stopButton", L"Button", -1, true},
};

struct Window {
    const char* stem;
    int width, height;
    // Compared edge by edge with what GetCaptionRect returns after loading.
    RECT caption;
    const Named* names;
    size_t nameCount;
};
// The updater window has to stay first, because the percent label test takes kWindows[0].
const Window kWindows[] = {
    {"UpdaterWnd", 520, 370, RECT{0, 30, 0, 58}, kUpdaterNames, std::size(kUpdaterNames)},
    {"TipsBoxWnd", 526, 284, RECT{0, 0, 0, 0}, kBoxNames, std::size(kBoxNames)},
};

// The language must be 0 to 5, as it indexes kLanguages unchecked. For example, the updater window
// with language 3 gives "UpdaterWnd_ja.xml" and with 0 gives "UpdaterWnd.xml".
std::string LayoutName(const Window& w, int language) {
    return std::string(w.stem) + kLanguages[language] + ".xml";
}

// The tables and the archive use narrow UTF-8 names, while the window library looks up layouts and
// controls by wide strings.
std::wstring W(const std::string& s) {
    return dui::Utf8ToWide(s.c_str());
}

// The archive exactly as the product holds it.
std::string ArchiveBytes() {
    // A resource that can't be found comes back as an empty string, which the first archive test
    // turns into a failure of its own.
    platform::ResourceBlob blob;
    if (!platform::FindModuleResource(platform::ThisModule(), "ZIPRES", 102, blob))
        return std::string();
    return std::string(reinterpret_cast<const char*>(blob.data), blob.size);
}

// Every entry of the archive by name, with its bytes.
std::map<std::string, std::string> ArchiveEntries() {
    // Static because the zip source below reads straight from this buffer: the 0 passed to
    // zip_source_buffer_create tells libzip not to free it, so the bytes must stay alive for as
    // long as the archive is open. It also means the resource is copied only once.
    static const std::string bytes = ArchiveBytes();
    std::map<std::string, std::string> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // A successful open hands the source over to the archive, and zip_close releases it. Only when
    // the open fails does the source still belong to this function, hence the zip_source_free in
    // the branch below.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        // ZIP_FL_ENC_RAW asks for the name as it is stored, without conversion, so the tests
        // compare the archive's real file names.
        zip_file_t* f = zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) == 0
                            ? zip_fopen_index(archive, i, 0)
                            : nullptr;
        // The buffer takes the uncompressed size, and a read that returns any other count replaces
        // the data with a marker that the first archive test looks for. An entry that can't be
        // opened is kept with empty data.
        std::string data(f ? size_t(st.size) : 0, '\0');
        if (f && zip_fread(f, data.data(), st.size) != zip_int64_t(st.size))
            data = "(unreadable)";
        if (f)
            zip_fclose(f);
        entries[st.name] = data;
    }
    zip_close(archive);
    zip_error_fini(&error);
    return entries;
}

// An unknown name gives an empty string instead of failing here, and the callers' own checks then
// report it. Each call unpacks the whole archive again.
std::string LayoutText(const std::string& name) {
    auto entries = ArchiveEntries();
    auto it = entries.find(name);
    return it == entries.end() ? std::string() : it->second;
}

class SkinLayout : public ::testing::Test {
  protected:
    // The module and the resource number have to be set before any LoadSkin call, which is why
    // tests that build layouts use this fixture. Those that only read the archive's bytes are
    // plain tests.
    void SetUp() override {
        CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
        CPaintManagerUI::SetResourceZip(102);
    }
};

// The tab page (index in updaterTab) that holds the control, or -1.
int PageOf(CPaintManagerUI& pm, CControlUI* control) {
    // Climbs from the control through its parents until it reaches one lying directly in the tab,
    // then finds that one's index. Without a tab the loop never starts, and for the tab itself or
    // a control outside it the climb runs out at the top, so these cases end in -1.
    auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab"));
    for (CControlUI* c = control; c && tab; c = c->GetParent()) {
        if (c->GetParent() == tab) {
            for (int i = 0; i < tab->GetCount(); ++i)
                if (tab->GetItemAt(i) == c)
                    return i;
        }
    }
    return -1;
}

// The loop covers the siblings and the recursion their children, so a call with the root element
// visits the whole tree. A null element ends the recursion. Font and Default elements are left out
// because their name attribute doesn't name a control.
void CountNames(const tinyxml2::XMLElement* e, std::map<std::string, int>& names) {
    for (; e; e = e->NextSiblingElement()) {
        if (const char* n = e->Attribute("name");
            n && std::string(e->Name()) != "Font" && std::string(e->Name()) != "Default")
            ++names[n];
        CountNames(e->FirstChildElement(), names);
    }
}

// The first line where the two texts part, or empty when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // For "x\nab\n" and "x\nac\n" the texts part at index 3, the line starts at index 2, and the
    // result quotes "ab" and "ac".
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return std::string();
    // The line start found in the first text holds for the second as well, since the two are equal
    // up to this point.
    size_t start = a.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return "at \"" + a.substr(start, a.find('\n', at) - start) + "\" and \"" +
           b.substr(start, b.find('\n', at) - start) + "\"";
}

}  // namespace

TEST(SkinArchive, HoldsExactlyTheSkinFilesAndIsTheOneInTheUpdater) {
    const std::string bytes = ArchiveBytes();
    // This must stop the test, because an empty string would be found in any file and the search
    // of the updater below would pass without proving anything.
    ASSERT_FALSE(bytes.empty()) << "no resource ZIPRES 102";
    std::set<std::string> expected;
    for (const Window& w : kWindows)
        for (int l = 0; l < 6; ++l)
            expected.insert(LayoutName(w, l));
    for (const Image& i : kImages)
        expected.insert(i.name);
    // Two windows in six languages make 12 layouts, and 17 images bring the set to 29. As a set
    // drops duplicates, a name entered twice in the tables shows up here.
    ASSERT_EQ(29u, expected.size());
    std::set<std::string> actual;
    for (const auto& entry : ArchiveEntries()) {
        actual.insert(entry.first);
        EXPECT_NE("(unreadable)", entry.second) << entry.first;
    }
    EXPECT_EQ(expected, actual) << "the archive's root holds the 29 files and nothing else";

    std::ifstream in(testing_support::BinDir() + "/updater", std::ios::binary);
    // The updater is read whole as binary, so that the search can look for the archive as one
    // unbroken run of bytes.
    std::string updater((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(updater.empty());
    EXPECT_NE(std::string::npos, updater.find(bytes)) << "build/bin/updater embeds this archive";
}

TEST(SkinArchive, ImagesAreRgbaPngsOfTheirSizes) {
    auto entries = ArchiveEntries();
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        // The index operator creates an empty string for a missing image, which the size check
        // below then reports.
        const std::string& png = entries[image.name];
        // 33 bytes are the 8-byte PNG signature and the complete IHDR chunk: 4 for its length, 4
        // for its type, 13 of data and 4 of checksum. All the offsets read below lie within them.
        ASSERT_GE(png.size(), 33u);
        ASSERT_EQ(0, png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8));
        ASSERT_EQ(0, png.compare(12, 4, "IHDR"));
        // PNG stores numbers with the highest byte first. The bytes 0, 0, 2, 8 give 2 * 256 + 8 =
        // 520. The cast to uint8_t keeps a byte above 127 from turning negative where char is
        // signed.
        auto be32 = [&](size_t at) {
            return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 |
                   int(uint8_t(png[at + 2])) << 8 | int(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(image.width, be32(16));
        EXPECT_EQ(image.height, be32(20));
        EXPECT_EQ(8, png[24]) << "8 bits per channel";
        EXPECT_EQ(6, png[25]) << "RGBA";
    }
}

TEST_F(SkinLayout, EveryLayoutBuildsAndDrawsEveryPageWithoutComplaint) {
    for (const Window& w : kWindows) {
        for (int l = 0; l < 6; ++l) {
            const std::string name = LayoutName(w, l);
            SCOPED_TRACE(name);
            const std::string text = LayoutText(name);
            // Searching backwards from position 0 can only match at the very start, so this checks
            // that the text begins with the declaration.
            EXPECT_EQ(0u, text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0));
            // Created before the layout is loaded, so that errors logged while building it and
            // while drawing any of its pages both reach the check at the end.
            LogCapture log;
            CPaintManagerUI pm;
            ASSERT_TRUE(pm.LoadSkin(W(name).c_str()));
            EXPECT_EQ(w.width, pm.GetInitSize().cx);
            EXPECT_EQ(w.height, pm.GetInitSize().cy);
            RECT caption = pm.GetCaptionRect();
            EXPECT_TRUE(caption.left == w.caption.left && caption.top == w.caption.top &&
                        caption.right == w.caption.right && caption.bottom == w.caption.bottom);
            EXPECT_TRUE(pm.IsBackgroundTransparent());
            auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab"));
            // The box has no tab and is drawn once. In the updater window each page is selected
            // before its drawing, so that every page gets drawn.
            for (int page = 0; page < (tab ? tab->GetCount() : 1); ++page) {
                if (tab)
                    tab->SelectItem(page);
                DuiImage image;
                EXPECT_TRUE(pm.Render(image));
                EXPECT_EQ(w.width, image.width);
            }
            EXPECT_FALSE(log.HasError()) << "a layout element, attribute or image went wrong";
        }
    }
}

TEST_F(SkinLayout, EachNameOnceWithItsKindPageAndFirstVisibility) {
    for (const Window& w : kWindows) {
        for (int l = 0; l < 6; ++l) {
            const std::string name = LayoutName(w, l);
            SCOPED_TRACE(name);
            tinyxml2::XMLDocument doc;
            // The names are counted in the XML itself because FindControl hands back a single
            // control and would not show that a name occurs twice.
            ASSERT_EQ(tinyxml2::XML_SUCCESS, doc.Parse(LayoutText(name).c_str()));
            std::map<std::string, int> counts;
            CountNames(doc.RootElement(), counts);
            std::map<std::string, int> expected;
            for (size_t i = 0; i < w.nameCount; ++i)
                expected[w.names[i].name] = 1;
            // Comparing whole maps catches three faults at once: a missing name, an unlisted one,
            // and a repeated one, which would have a count of 2 instead of 1.
            EXPECT_EQ(expected, counts) << "every looked-up name exactly once, and no other";

            CPaintManagerUI pm;
            ASSERT_TRUE(pm.LoadSkin(W(name).c_str()));
            for (size_t i = 0; i < w.nameCount; ++i) {
                const Named& n = w.names[i];
                SCOPED_TRACE(n.name);
                CControlUI* c = pm.FindControl(W(n.name).c_str());
                ASSERT_NE(nullptr, c);
                EXPECT_EQ(std::wstring(n.cls), c->GetClass());
                EXPECT_EQ(n.page, PageOf(pm, c));
                EXPECT_EQ(n.visible, c->IsVisible());
            }
            // Only the updater window passes this condition. Nothing has selected a page yet, so
            // page 0 has to be the current one and the only one visible.
            if (auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab"))) {
                ASSERT_EQ(3, tab->GetCount());
                EXPECT_EQ(0, tab->GetCurSel());
                for (int page = 0; page < 3; ++page)
                    EXPECT_EQ(page == 0, tab->GetItemAt(page)->IsVisible());
            }
        }
    }
}

// Each language file, with its texts blanked and the Japanese headline font
// and retry button put back to the common ones, is the same document as the
// default language's.
TEST(SkinLanguages, DifferOnlyInTextsAndTheJapaneseHeadlineFontAndRetryButton) {
    // Returns the document printed again after its permitted differences are evened out. The
    // headlineFonts result combines two counts: each use of font 5 adds 1 and its declaration adds
    // 100.
    auto normalised = [](const std::string& xml, bool japanese, int& headlineFonts) {
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(tinyxml2::XML_SUCCESS, doc.Parse(xml.c_str()));
        // A list of elements still to visit takes the place of recursion. The order of visits
        // doesn't matter, since only attributes are changed on the way.
        std::vector<tinyxml2::XMLElement*> todo{doc.RootElement()};
        headlineFonts = 0;
        while (!todo.empty()) {
            tinyxml2::XMLElement* e = todo.back();
            todo.pop_back();
            // The text is emptied, not removed, so a control that has a text in one language and
            // no text attribute in another still counts as a difference.
            if (e->Attribute("text"))
                e->SetAttribute("text", "");
            if (e->Attribute("font", "5")) {
                ++headlineFonts;
                e->SetAttribute("font", "0");
            }
            // Wider about the same centre, so that its long text fits.
            if (japanese && e->Attribute("name", "retryButton")) {
                // The centre stays put: 150 + 180 / 2 and 180 + 120 / 2 are both 240. The exact
                // values are checked before they are overwritten, as the comparison afterwards can
                // no longer see them.
                EXPECT_STREQ("180", e->Attribute("width"));
                EXPECT_STREQ("150,0,0,0", e->Attribute("padding"));
                e->SetAttribute("width", "120");
                e->SetAttribute("padding", "180,0,0,0");
            }
            for (auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
                todo.push_back(c);
        }
        tinyxml2::XMLElement* root = doc.RootElement();
        for (auto* f = root->FirstChildElement("Font"); f; f = f->NextSiblingElement("Font")) {
            if (f->Attribute("id", "5")) {
                EXPECT_TRUE(japanese) << "font 5 only in the Japanese layout";
                EXPECT_TRUE(f->Attribute("size", "20") && f->Attribute("bold", "true"));
                // The loop has to end after this, because the deleted element can't be asked for
                // its next sibling.
                root->DeleteChild(f);
                headlineFonts += 100;
                break;
            }
        }
        // Both documents go through the same printer, so the layout of attributes and spaces
        // inside the tags of the source files doesn't count as a difference.
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        return std::string(printer.CStr());
    };
    for (const Window& w : kWindows) {
        int fonts = 0;
        const std::string reference = normalised(LayoutText(LayoutName(w, 0)), false, fonts);
        ASSERT_FALSE(reference.empty());
        for (int l = 1; l < 6; ++l) {
            SCOPED_TRACE(LayoutName(w, l));
            // The box's Japanese layout gets no exception: it must match its default layout
            // without any use of font 5.
            bool japanese = l == kJapanese && std::string(w.stem) == "UpdaterWnd";
            // This call also resets and fills fonts, so it has to come before the check of that
            // number below.
            EXPECT_EQ("", FirstDifference(reference, normalised(LayoutText(LayoutName(w, l)),
                                                                japanese, fonts)));
            // Declared once and used once, by the confirmation headline.
            EXPECT_EQ(japanese ? 101 : 0, fonts);
        }
    }
}

TEST_F(SkinLayout, PercentLabelStartsAsTheLanguageWritesIt) {
    // In the order of kLanguages; the first and third languages write a word before the number.
    const wchar_t* const starts[] = {
        L"\u4e0b\u8f7d0%", L"0%", L"\u4e0b\u8f090%", L"0%", L"0%", L"0%"};
    for (int l = 0; l < 6; ++l) {
        SCOPED_TRACE(l);
        CPaintManagerUI pm;
        ASSERT_TRUE(pm.LoadSkin(W(LayoutName(kWindows[0], l)).c_str()));
        CControlUI* percent = pm.FindControl(L"downloadPercent");
        ASSERT_NE(nullptr, percent);
        EXPECT_EQ(std::wstring(starts[l]), percent->GetText().str());
    }
}

TEST(SkinImages, EveryImageNamedIsShippedAndEveryShippedImageIsUsed) {
    std::set<std::string> shipped, used;
    for (const Image& i : kImages)
        shipped.insert(i.name);
    const std::regex png("[A-Za-z0-9_]+\\.png");
    for (const Window& w : kWindows) {
        for (int l = 0; l < 6; ++l) {
            // Kept in a variable because the regex iterators and their matches point into this
            // string.
            const std::string text = LayoutText(LayoutName(w, l));
            for (auto it = std::sregex_iterator(text.begin(), text.end(), png);
                 it != std::sregex_iterator(); ++it) {
                // Here a layout naming an unknown image fails at once, with the layout and the
                // image in the message. The comparison after the loops finds the opposite case, a
                // shipped image that no layout names.
                EXPECT_EQ(1u, shipped.count(it->str())) << LayoutName(w, l) << ": " << it->str();
                used.insert(it->str());
            }
        }
    }
    EXPECT_EQ(shipped, used);
}

// Every text of the layouts in its place in every language: on one line within
// its width, or, for a text that wraps, in whole lines within its height (the
// Japanese retry text, 168 pixels at the buttons' 14-pixel font, is why its
// button is wider than the others).
TEST_F(SkinLayout, TextsFitTheirPlaces) {
    // Misfits are gathered and reported together at the end, so one run lists every text that
    // needs work.
    std::set<std::string> overflows;
    for (const Window& w : kWindows) {
        for (int l = 0; l < 6; ++l) {
            CPaintManagerUI pm;
            ASSERT_TRUE(pm.LoadSkin(W(LayoutName(w, l)).c_str()));
            auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"updaterTab"));
            std::vector<CControlUI*> todo{pm.GetRoot()};
            while (!todo.empty()) {
                CControlUI* c = todo.back();
                todo.pop_back();
                if (auto* box = dynamic_cast<CContainerUI*>(c)) {
                    for (int i = 0; i < box->GetCount(); ++i)
                        todo.push_back(box->GetItemAt(i));
                }
                auto* label = dynamic_cast<CLabelUI*>(c);
                // Only labels with a text are measured; containers have already put their children
                // on the list by this point.
                if (!label || label->GetText().str().empty())
                    continue;
                // Lay out the page the control is on, with hidden controls shown.
                if (tab)
                    tab->SelectItem(std::max(0, PageOf(pm, c)));
                // The control's own visibility is remembered and put back after measuring, so that
                // showing a hidden one, such as retryButton, doesn't alter the layout in which the
                // next controls are measured.
                bool visible = c->IsVisible();
                c->SetVisible(true);
                DuiImage image;
                // Rendering comes before GetPos is read, so that the position belongs to the page
                // and visibility just set.
                ASSERT_TRUE(pm.Render(image));
                dui::TextStyle style;
                style.font = pm.GetFont(label->GetFont());
                // Only controls of class Text may wrap; every other label has to fit on one line.
                style.wrap = std::wstring(L"Text") == c->GetClass();
                RECT r = c->GetPos(), pad = label->GetTextPadding();
                int width = r.right - r.left - pad.left - pad.right;
                int height = r.bottom - r.top - pad.top - pad.bottom;
                SIZE line = dui::MeasureText(c->GetText().str(), style);
                // A wrapping text gets its second chance only if the place is at least two lines
                // high, and its wrapped height must then fit. Without text padding, a 168-pixel
                // button text passes at a width of 180 and fails at 120, as a button doesn't wrap.
                bool fits = line.cx <= width ||
                            (style.wrap && height >= 2 * line.cy &&
                             dui::MeasureText(c->GetText().str(), style, width).cy <= height);
                if (!fits)
                    overflows.insert(LayoutName(w, l) + ": \"" +
                                     dui::WideToUtf8(c->GetText().str()) + "\"");
                c->SetVisible(visible);
            }
        }
    }
    std::string all;
    for (const std::string& o : overflows)
        all += o + "\n";
    EXPECT_TRUE(overflows.empty()) << all;
}
