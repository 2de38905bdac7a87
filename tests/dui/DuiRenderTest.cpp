// Off-screen rendering: the same drawing as on screen, into an image, checked
// region by region against what the layout says must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dui/Render.h"
#include "dui/UIlib.h"
#include "dui/Utf8.h"
#include "tests/support/gui/LogCapture.h"
#include "platform/Resources.h"

namespace {

// Opaque white in the form DuiImage::At returns: alpha in the top byte, then red, green and blue.
// Comparisons are exact, so a pixel blended even slightly counts as different.
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Googletest makes a new fixture, and with it a new pm, for each test, so no tree is carried from
// one test to the next. A test loads a layout, calls Draw, then compares pixels at places taken
// from GetPos.
class DuiRender : public ::testing::Test {
  protected:
    // These are static settings that outlast the test, so they are made anew each time; the
    // archive tests point them at broken data. The module comes first, then the id of the archive
    // in it.
    void SetUp() override {
        CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
        CPaintManagerUI::SetResourceZip(102);
    }

    // Builds a layout given as text; its images come from the test skin.
    bool Load(const std::string& body, int w = 200, int h = 100) {
        // The window size is written into the layout, so w and h are also the size of the image
        // drawn. Font 0 is defined here, which lets the bodies say font="0" or itemfont="0"
        // without declaring one.
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Window size=\"" + std::to_string(w) + "," +
            std::to_string(h) +
            "\"><Font id=\"0\" name=\"\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91\" "
            "size=\"14\"/>" +
            body + "</Window>";
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml, &pm);
        // A refused layout gives a null root, and the && then keeps it from AttachDialog. Tests
        // that call Load in a loop reuse pm, so they must look their controls up again after each
        // call.
        return root && pm.AttachDialog(root);
    }
    // Tests also call this just to have positions worked out after a change, and throw the image
    // away. The check is an EXPECT because an ASSERT can't be used in a function that returns a
    // value.
    DuiImage Draw() {
        DuiImage image;
        EXPECT_TRUE(pm.Render(image));
        return image;
    }
    // Pixels in the rectangle that differ from the colour.
    static int CountNot(const DuiImage& img, const RECT& r, uint32_t argb) {
        // Right and bottom are exclusive. Nothing is clipped to the image here, unlike in Ink, so
        // the rectangle must lie inside it.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += img.At(x, y) != argb;
        return n;
    }
    // The smallest rectangle around the pixels in r that differ from the colour
    // (empty when there are none).
    static RECT Ink(const DuiImage& img, const RECT& r, uint32_t argb) {
        // Starts inside out, so that the first hit sets all four sides. For r = {0,0,10,10} the
        // box starts as {10,10,0,0}, and a lone pixel at (3,4) makes it {3,4,4,5}. With no hit it
        // stays inverted: left is not below right, which is what callers get for empty.
        RECT box{r.right, r.bottom, r.left, r.top};
        // Clipped to the image because a control may reach past it, as the 300-pixel label in a
        // 200-pixel window does.
        for (int y = std::max(0, r.top); y < std::min(img.height, r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(img.width, r.right); ++x)
                if (img.At(x, y) != argb) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    // One past the pixel, to keep right and bottom exclusive like those of the
                    // rectangles from GetPos.
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }
    // Built together with the fixture, so before SetUp runs. The static settings thus have to be
    // in place for the load, not for the manager's construction.
    CPaintManagerUI pm;
};

// The length matters: it has to overflow a 200-pixel row and a 400-pixel text box, yet the
// wrapping test expects exactly two lines of it at 400 pixels.
const char kLongLine[] =
    "1. \xe4\xbf\xae\xe5\xa4\x8d\xe4\xba\x86 a long release note line that never fits "
    "its row, and goes on well past the right edge of the list";

}  // namespace

TEST_F(DuiRender, TestSkinDrawsImagesColoursAndText) {
    ASSERT_TRUE(pm.LoadSkin(L"main.xml"));
    DuiImage img = Draw();
    ASSERT_EQ(400, img.width);
    ASSERT_EQ(320, img.height);
    // Transparent outside the card, white on it; images and colours where the layout puts them.
    EXPECT_EQ(0u, img.At(2, 2) >> 24);
    EXPECT_EQ(kWhite, img.At(200, 300));
    RECT a = pm.FindControl(L"btnA")->GetPos();
    // Sampled 3 pixels in from the corner, on the plain part of the image. The next check counts
    // over the whole button, where only something drawn on top of the red can differ.
    EXPECT_EQ(0xFFCC0000, img.At(a.left + 3, a.top + 3));
    EXPECT_GT(CountNot(img, a, 0xFFCC0000), 20) << "the button's text is drawn";
    RECT off = pm.FindControl(L"disabled")->GetPos();
    EXPECT_EQ(0xFF0000CC, img.At(off.left + 3, off.top + 3)) << "disabled image";
    EXPECT_EQ(0xFFFF00FF, img.At(pm.FindControl(L"tabs")->GetPos().left + 5,
                                 pm.FindControl(L"tabs")->GetPos().top + 5));
    for (const wchar_t* name : {L"title", L"zh", L"ja", L"vi"}) {
        RECT r = pm.FindControl(name)->GetPos();
        EXPECT_GT(CountNot(img, r, kWhite), 50) << "text present in " << std::wstring(name).size();
    }
}

TEST_F(DuiRender, HiddenControlsTabPagesAndPaddingChange) {
    ASSERT_TRUE(pm.LoadSkin(L"main.xml"));
    CControlUI* block = pm.FindControl(L"block");
    CControlUI* mover = pm.FindControl(L"mover");
    DuiImage before = Draw();
    // Kept by value from the first drawing, because the old places are probed again after the
    // controls have changed.
    RECT b = block->GetPos(), m = mover->GetPos();
    EXPECT_EQ(0xFF00AA00, before.At(b.left + 5, b.top + 5));
    EXPECT_EQ(0xFF0000AA, before.At(m.left + 5, m.top + 5));

    block->SetVisible(false);
    mover->SetPadding(100, 0, 0, 0);
    static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"))->SelectItem(1);
    DuiImage after = Draw();
    EXPECT_EQ(kWhite, after.At(b.left + 5, b.top + 5));
    EXPECT_EQ(kWhite, after.At(m.left + 5, m.top + 5));
    // Measured from the block's old left edge: 100 of new padding plus 5 pixels into the mover
    // gives 105. The row is still the one the mover had before.
    EXPECT_EQ(0xFF0000AA, after.At(b.left + 105, m.top + 5));
    RECT t = pm.FindControl(L"tabs")->GetPos();
    EXPECT_EQ(0xFF00FFFF, after.At(t.left + 5, t.top + 5));
    // The skin's tabs have pages 0 and 1, so 2 is refused by the return value.
    EXPECT_FALSE(static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs"))->SelectItem(2));
}

TEST_F(DuiRender, ProgressForegroundFollowsTheValue) {
    struct Case {
        bool stretch;
        int value;
        // The fill covers width * value / max columns: 300 * 50 / 100 = 150, so columns 0 to 149
        // and a last column of 149. At 0 there is none, hence -1; 250 is held to the maximum of
        // 100 and ends at 299. Stretching the foreground must not move this edge.
        int filledX;  // last column that shows the foreground
    } cases[] = {
        {false, 0, -1}, {false, 50, 149}, {true, 50, 149}, {false, 100, 299}, {false, 250, 299}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(
            Load(std::string("<HorizontalLayout><Progress name=\"p\" width=\"300\" height=\"12\" "
                             "bkimage=\"bar_back.png\" "
                             "foreimage=\"bar_fore.png\" min=\"0\" max=\"100\" isstretchfore=\"") +
                     (c.stretch ? "true" : "false") + "\"/></HorizontalLayout>",
                 300, 12));
        auto* p = static_cast<CProgressUI*>(pm.FindControl(L"p"));
        p->SetValue(c.value);
        EXPECT_LE(p->GetValue(), 100);
        DuiImage img = Draw();
        // The two ends have one side only. An empty bar has no filled column to probe, and a full
        // one has no column 300 to show the background.
        if (c.filledX >= 0) {
            EXPECT_EQ(0xFF1795FF, img.At(c.filledX, 6));
        }
        if (c.filledX < 299) {
            EXPECT_EQ(0xFFC8C8C8, img.At(c.filledX + 1, 6));
        }
    }
}

TEST_F(DuiRender, NineSliceCornersKeepTheirSize) {
    ASSERT_TRUE(Load(
        "<VerticalLayout><Control name=\"s\" bkimage=\"file='corner.png' corner='20,20,20,20'\"/>"
        "<Control name=\"p\" bkimage=\"corner.png\"/></VerticalLayout>",
        200, 200));
    // Neither control has a height, so they share the 200 pixels: the sliced one takes rows 0 to
    // 99, the other rows 100 to 199.
    DuiImage img = Draw();
    // Sliced: the dark 20-pixel border stays 20 pixels; the yellow middle stretches.
    EXPECT_EQ(0xFF333333, img.At(10, 10));
    EXPECT_EQ(0xFFFFFF00, img.At(30, 50));
    // The middle of a 200 by 100 control ends at column 179 and row 79 when the borders are 20, so
    // (170,70) is just inside it and (190,95) in the corner.
    EXPECT_EQ(0xFFFFFF00, img.At(170, 70));
    EXPECT_EQ(0xFF333333, img.At(190, 95));
    // Stretched whole, the border scales with it.
    EXPECT_EQ(0xFF333333, img.At(30, 150));
    // Compare column 30 in both halves: yellow in the sliced control, dark in this one, since its
    // border has grown past 30 pixels. The yellow is found only further in.
    EXPECT_EQ(0xFFFFFF00, img.At(100, 150));
}

TEST_F(DuiRender, SqueezedNineSliceLeavesNoSeam) {
    // 25 pixels for corners of 20 and 20: the slices meet inside a pixel unless
    // they are made to meet on a whole one. The border is dark all round, so
    // every pixel of the squeezed image is.
    ASSERT_TRUE(
        Load("<VerticalLayout><Control width=\"25\" height=\"25\" "
             "bkimage=\"file='corner.png' corner='20,20,20,20'\"/></VerticalLayout>",
             100, 100));
    EXPECT_EQ(0, CountNot(Draw(), {0, 0, 25, 25}, 0xFF333333));
}

TEST_F(DuiRender, MissingOrBrokenImagesLeaveTheRestDrawn) {
    // In place before Load, so the messages are caught whether the images are opened while
    // building or while drawing.
    LogCapture log;
    ASSERT_TRUE(Load(
        "<VerticalLayout bkcolor=\"#FFFFFFFF\"><Control height=\"30\" bkimage=\"nothere.png\"/>"
        "<Control height=\"30\" bkimage=\"broken.png\"/><Control height=\"30\" "
        "bkcolor=\"0xFF00AA00\"/>"
        "</VerticalLayout>"));
    DuiImage img = Draw();
    // Each strip is 30 pixels high, so rows 10, 40 and 70 fall in the first, second and third. A
    // failed image shows the parent's white, and the strips below keep their places.
    EXPECT_EQ(kWhite, img.At(10, 10));
    EXPECT_EQ(kWhite, img.At(10, 40));
    EXPECT_EQ(0xFF00AA00, img.At(10, 70));
    EXPECT_TRUE(log.Contains("nothere.png"));
    EXPECT_TRUE(log.Contains("broken.png"));
}

TEST_F(DuiRender, ListItemsUseTheDisabledColourAndScroll) {
    ASSERT_TRUE(
        Load("<VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"l\" height=\"40\" "
             "vscrollbar=\"true\" itemfont=\"0\" "
             "itemtextcolor=\"#FF0000FF\" itemdisabledtextcolor=\"0xFFFF0000\"><ListHeader>"
             "<ListHeaderItem height=\"0\" sepwidth=\"1\" "
             "text=\"\"/></ListHeader></List></VerticalLayout>",
             200, 40));
    auto* list = static_cast<CListUI*>(pm.FindControl(L"l"));
    for (int i = 0; i < 4; ++i) {
        // The row is added to the list before it gets attributes and text, the order used wherever
        // rows are made in code. The test keeps no claim on it and never deletes it.
        auto* item = new CListTextElementUI();
        list->Add(item);
        item->ApplyAttributeList(
            L"enabled=\"false\" maxheight=\"20\" height=\"20\" sepwidth=\"1\"");
        item->SetText(0, i == 0 ? L"\u4e2d\u6587\u6587\u5b57 first" : L"\u2014\u2014\u2014\u2014");
    }
    ASSERT_EQ(4, list->GetCount());
    DuiImage img = Draw();
    RECT first = list->GetItemAt(0)->GetPos();
    EXPECT_EQ(0, first.top) << "a header of height 0 takes no room";
    int reddish = 0, bluish = 0;
    for (int y = first.top; y < first.bottom; ++y)
        for (int x = first.left; x < first.right; ++x) {
            uint32_t p = img.At(x, y);
            int r = (p >> 16) & 0xFF, b = p & 0xFF;
            // The limits are loose so that smoothed edges of the glyphs count too. White has both
            // channels at 255 and falls in neither group, because the other channel must be below
            // 150.
            reddish += r > 200 && b < 150;
            bluish += b > 200 && r < 150;
        }
    EXPECT_GT(reddish, 20);
    EXPECT_EQ(0, bluish);

    // Four rows of 20 make 80 pixels in a list 40 high, so 40 is the furthest scroll. There the
    // first row sits at -40 and the third at 0, and 1000 is cut back to 40.
    list->SetScrollPos(40);
    // Rows move when the layout is worked out, not at SetScrollPos, so a drawing comes before the
    // positions are read.
    Draw();
    EXPECT_EQ(-40, list->GetItemAt(0)->GetPos().top);
    EXPECT_EQ(0, list->GetItemAt(2)->GetPos().top);
    list->SetScrollPos(1000);
    Draw();
    EXPECT_EQ(40, list->GetVerticalScrollBar()->GetScrollPos()) << "kept within the range";
}

TEST_F(DuiRender, FittedWidthFollowsTheText) {
    ASSERT_TRUE(
        Load("<HorizontalLayout><Text name=\"t\" font=\"0\" autocalcwidth=\"true\" text=\"version "
             "number:\"/>"
             "<Control name=\"next\" width=\"10\"/></HorizontalLayout>",
             400, 30));
    Draw();
    // The exact width depends on the font, so it is only held between loose limits. The firm rule
    // is that the next control starts where the text ends.
    int w = pm.FindControl(L"t")->GetPos().right - pm.FindControl(L"t")->GetPos().left;
    EXPECT_GT(w, 60);
    EXPECT_LT(w, 200);
    EXPECT_EQ(pm.FindControl(L"t")->GetPos().right, pm.FindControl(L"next")->GetPos().left);
    pm.FindControl(L"t")->SetText(L"v:");
    Draw();
    // A changed text must be measured again at the next drawing; a width kept from the first one
    // would still equal w.
    EXPECT_LT(pm.FindControl(L"t")->GetPos().right - pm.FindControl(L"t")->GetPos().left, w / 2);
}

TEST_F(DuiRender, SharedSpaceRespectsMinimumAndMaximum) {
    ASSERT_TRUE(
        Load("<VerticalLayout><Control name=\"a\" maxheight=\"20\"/><Control name=\"b\"/>"
             "<Control name=\"c\" height=\"10\" minheight=\"30\"/></VerticalLayout>",
             100, 100));
    Draw();
    RECT a = pm.FindControl(L"a")->GetPos(), b = pm.FindControl(L"b")->GetPos(),
         c = pm.FindControl(L"c")->GetPos();
    EXPECT_EQ(20, a.bottom - a.top);
    // What a gives up is not shared out again: c asks for 10, a and b get 45 each, then a is cut
    // to 20 and c raised to 30. That makes 95, and the last 5 pixels stay empty.
    EXPECT_EQ(45, b.bottom - b.top);  // (100 - 10) / 2 before the limits
    EXPECT_EQ(30, c.bottom - c.top);
    EXPECT_EQ(a.bottom, b.top);
}

TEST_F(DuiRender, CaptionBandExcludesClickableControls) {
    ASSERT_TRUE(
        Load("<VerticalLayout><HorizontalLayout height=\"40\" padding=\"0,30,0,0\"><Label "
             "width=\"100\"/>"
             "<Button name=\"b\" width=\"20\"/></HorizontalLayout></VerticalLayout>",
             200, 100));
    // Top 30 and bottom 58 bound the band from above and below. The right of 0 doesn't make it
    // empty, since x = 50 still counts as inside. The button covers columns 100 to 119, hence the
    // probe at 110.
    pm.SetCaptionRect(RECT{0, 30, 0, 58});
    Draw();
    EXPECT_TRUE(pm.IsCaptionPoint(POINT{50, 40}));
    EXPECT_FALSE(pm.IsCaptionPoint(POINT{110, 40})) << "the button takes the click";
    EXPECT_FALSE(pm.IsCaptionPoint(POINT{50, 20}));
    EXPECT_FALSE(pm.IsCaptionPoint(POINT{50, 60}));
}

TEST(DuiFonts, LayoutFaceCoversEveryScriptWithRealBold) {
    const wchar_t* texts[] = {
        L"\u53d1\u73b0\u65b0\u7248\u672c~",  // simplified Chinese
        L"\u767c\u73fe\u65b0\u7248\u672c~",  // traditional Chinese
        L"\u65b0\u3057\u3044\u30d0\u30fc\u30b8\u30e7\u30f3\u304c\u898b\u3064\u304b\u308a\u307e"
        L"\u3057\u305f~",
        L"T\u00ecm phi\u00ean b\u1ea3n m\u1edbi~ \u0110\u1eebng \u0111\u00f3ng c\u1eeda "
        L"s\u1ed5",  // Vietnamese
    };
    for (bool bold : {false, true}) {
        for (const wchar_t* text : texts) {
            dui::TextStyle style;
            // Just size and weight are set, so the face is the default one. Each text must find a
            // glyph for every character in both weights, with the bold ones taken from a face
            // whose name says Bold.
            style.font.size = 28;
            style.font.bold = bold;
            EXPECT_EQ(0, dui::UnknownGlyphs(text, style)) << dui::FontFacesFor(text, style);
            std::string faces = dui::FontFacesFor(text, style);
            EXPECT_EQ(bold, faces.find("Bold") != std::string::npos) << faces;
        }
    }
}

// A list row, a button and a label hold one line however long their text:
// clipped at the right (or the left edge kept, when centred), never broken into
// two lines of which only halves show.
TEST_F(DuiRender, RowsButtonsAndLabelsKeepTheirTextOnOneLine) {
    ASSERT_TRUE(
        Load(std::string("<VerticalLayout bkcolor=\"#FFFFFFFF\">"
                         "<List name=\"l\" height=\"40\" itemfont=\"0\" "
                         "itemtextcolor=\"#FF000000\"/>"
                         "<Button name=\"b\" width=\"120\" height=\"32\" font=\"0\" "
                         "textcolor=\"#FF000000\" text=\"\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\x83"
                         "\xe3\x82\xaf\xe3\x81\x97\xe3\x81\xa6\xe3\x82\x84\xe3\x82\x8a\xe7\x9b\xb4"
                         "\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\"/>"
                         "<Button name=\"ok\" width=\"120\" height=\"32\" font=\"0\" "
                         "textcolor=\"#FF000000\" text=\"OK\"/>"
                         "<Label name=\"two\" width=\"300\" height=\"24\" font=\"0\" "
                         "textcolor=\"#FF000000\" text=\"first&#10;second\"/>"
                         "</VerticalLayout>"),
             200, 168));
    auto* list = static_cast<CListUI*>(pm.FindControl(L"l"));
    auto* row = new CListTextElementUI();
    list->Add(row);
    row->ApplyAttributeList(L"enabled=\"false\" maxheight=\"20\" height=\"20\"");
    row->SetText(0, dui::Utf8ToWide(kLongLine).c_str());
    DuiImage img = Draw();

    RECT r = row->GetPos();
    ASSERT_EQ(20, r.bottom - r.top);
    RECT ink = Ink(img, r, kWhite);
    // Two lines centred in the row would show the lower half of the first at its top.
    EXPECT_GT(ink.top, r.top + 1) << "only one line shows in the row";
    EXPECT_GT(ink.right, r.right - 12) << "the one line runs to the row's end";

    // Wider than its button: one line from the left edge, its middle band only.
    RECT b = pm.FindControl(L"b")->GetPos();
    ink = Ink(img, b, kWhite);
    // The button is 32 high, so ink from 6 to 26 leaves room for one line; a second would spill
    // over one of these limits.
    EXPECT_GE(ink.top, b.top + 6);
    EXPECT_LE(ink.bottom, b.bottom - 6);
    EXPECT_LT(ink.left, b.left + 4) << "the start of the text shows";
    EXPECT_GT(ink.right, b.right - 4);

    // A text that fits is still centred both ways.
    RECT ok = pm.FindControl(L"ok")->GetPos();
    ink = Ink(img, ok, kWhite);
    // Halved as doubles so that no half pixel is lost. The tolerance is there because the ink of
    // the letters needn't be centred exactly in the line's own box, least of all vertically.
    EXPECT_NEAR((ok.left + ok.right) / 2.0, (ink.left + ink.right) / 2.0, 2.0);
    EXPECT_NEAR((ok.top + ok.bottom) / 2.0, (ink.top + ink.bottom) / 2.0, 3.0);

    // A line break in a one-line label is a blank: both words on one line.
    RECT two = pm.FindControl(L"two")->GetPos();
    ink = Ink(img, two, kWhite);
    // Ink touching the top or bottom edge would mean stacked lines cut off by the label's 24
    // pixels.
    EXPECT_GT(ink.top, two.top);
    EXPECT_LT(ink.bottom, two.bottom);
    EXPECT_GT(ink.right - ink.left, 70) << "\"first second\" side by side";
}

// Text wraps only where one line will not do and there is room for another
// line; otherwise it is drawn like a label.
TEST_F(DuiRender, TextWrapsOnlyWhenItMustAndCan) {
    struct Case {
        int height;
        const char* text;
        int bands;  // separate runs of inked pixel rows
    } cases[] = {
        {55, kLongLine, 2},
        {20, kLongLine, 1},
        {55, "short", 1},
        {55, "one&#10;two", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.height));
        ASSERT_TRUE(Load("<VerticalLayout bkcolor=\"#FFFFFFFF\"><Text name=\"t\" height=\"" +
                             std::to_string(c.height) +
                             "\" font=\"0\" align=\"center\" textcolor=\"#FF000000\" text=\"" +
                             c.text + "\"/></VerticalLayout>",
                         400, c.height));
        DuiImage img = Draw();
        RECT t = pm.FindControl(L"t")->GetPos();
        int bands = 0;
        bool inked = false;
        for (int y = t.top; y < t.bottom; ++y) {
            RECT line{t.left, y, t.right, y + 1};
            bool any = CountNot(img, line, kWhite) > 0;
            // Counts the step from a blank row to an inked one, not the rows. Rows of blank, ink,
            // ink, blank, ink give 2. This needs inked to be updated after the test, not before.
            bands += any && !inked;
            inked = any;
        }
        EXPECT_EQ(c.bands, bands);
        RECT ink = Ink(img, t, kWhite);
        EXPECT_GT(ink.top, t.top + 1) << "whole lines only";
        // The sole case where the ink has a known middle: the box is 400 wide, so 200. Compared as
        // std::string because == on two char pointers would compare addresses.
        if (c.bands == 1 && std::string(c.text) == "short") {
            EXPECT_NEAR(200.0, (ink.left + ink.right) / 2.0, 2.0);
        }
    }
}

TEST_F(DuiRender, RowWrittenInTheLayoutShowsItsText) {
    ASSERT_TRUE(
        Load("<VerticalLayout bkcolor=\"#FFFFFFFF\"><List name=\"l\" itemfont=\"0\" "
             "itemtextcolor=\"#FF000000\"><ListTextElement name=\"row\" text=\"written row\"/>"
             "</List></VerticalLayout>",
             200, 40));
    auto* row = static_cast<CListTextElementUI*>(pm.FindControl(L"row"));
    // Checked after the cast, which leaves a null pointer null. The text attribute of a row ends
    // up in column 0, the one SetText(0, ...) fills from code.
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(std::wstring(L"written row"), row->GetText(0).str());
    DuiImage img = Draw();
    EXPECT_GT(CountNot(img, row->GetPos(), kWhite), 50);
}
