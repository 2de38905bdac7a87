// The layout dialect without a display: attribute values, text decoding, and
// what malformed or hostile layouts and archives get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dui/Attributes.h"
#include "dui/UIlib.h"
#include "dui/Utf8.h"
#include "tests/support/gui/LogCapture.h"
#include "platform/Resources.h"

using namespace dui;

// Both prefixes take eight hex digits as alpha, red, green and blue; # also takes six, which get
// alpha FF, so #1795FF becomes 0xFF1795FF. The malformed entries yield 0, the same value as fully
// transparent black, so a caller can't tell the two apart.
TEST(DuiAttributes, ColoursInBothNotations) {
    struct Case {
        const wchar_t* text;
        uint32_t argb;
    } cases[] = {
        {L"0xFF666666", 0xFF666666u},
        {L"#FF666666", 0xFF666666u},
        {L"#80112233", 0x80112233u},
        {L"0xff00aa00", 0xFF00AA00u},
        {L"#1795FF", 0xFF1795FFu},
        {L"FF666666", 0},
        {L"#FF66666", 0},
        {L"0xGG000000", 0},
        {L"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.argb, ParseColor(c.text)) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(DuiAttributes, RectsAndSizesStayInRange) {
    // The parts are left, top, right and bottom. They may be negative, so -3 survives, while a
    // number too big for an int is cut to kMaxExtent instead of wrapping. ParseSize below has no
    // negative range: -40 becomes 0.
    RECT r = ParseRect(L"457,0,-3,99999999999");
    EXPECT_EQ(457, r.left);
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(-3, r.right);
    EXPECT_EQ(kMaxExtent, r.bottom);
    r = ParseRect(L"20, 0");  // missing parts are 0
    EXPECT_EQ(20, r.left);
    EXPECT_EQ(0, r.bottom);
    EXPECT_EQ(0, ParseSize(L"-40"));
    // Thirty digits overflow even a 64-bit integer, so the limit can't rest on a plain conversion
    // to a wider type.
    EXPECT_EQ(kMaxExtent, ParseSize(L"123456789012345678901234567890"));
    EXPECT_EQ(0, ParseSize(L"abc"));
    SIZE s = ParseSizePair(L"520,370");
    EXPECT_EQ(520, s.cx);
    EXPECT_EQ(370, s.cy);
}

TEST(DuiAttributes, AttributeListsAndImageDescriptions) {
    auto list =
        ParseAttributeList(L"enabled=\"false\" maxheight=\"20\" height=\"20\" sepwidth=\"1\"");
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(L"enabled", list[0].first);
    EXPECT_EQ(L"false", list[0].second);
    EXPECT_EQ(L"sepwidth", list[3].first);
    // An unterminated value ends the list without reading past it.
    EXPECT_EQ(1u, ParseAttributeList(L"a=\"1\" b=\"2").size());

    // The corner reads left, top, right, bottom: 6,3,3,6 gives 6 at the left and bottom. A
    // description without any key='value' pair is taken whole as the file name.
    ImageSpec image = ParseImageSpec(L"file='rollnormal.png' corner='6,3,3,6'");
    EXPECT_EQ(L"rollnormal.png", image.file);
    EXPECT_EQ(6, image.corner.left);
    EXPECT_EQ(3, image.corner.top);
    EXPECT_EQ(6, image.corner.bottom);
    EXPECT_FALSE(image.hasSource);
    EXPECT_EQ(L"bg.png", ParseImageSpec(L"bg.png").file);
}

// In these cases a bad sequence costs one U+FFFD for each of its bytes, and decoding resumes at
// the next good character. The stray-byte literal is split because b is a hex digit and would
// otherwise be read as part of the \x80 escape.
TEST(DuiUtf8, BadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(L"\u4e2d\u6587 a\u1ec7", Utf8ToWide("\xe4\xb8\xad\xe6\x96\x87 a\xe1\xbb\x87"));
    // A stray continuation byte, a truncated sequence, an overlong form, a surrogate.
    EXPECT_EQ(L"a\ufffdb", Utf8ToWide("a\x80"
                                      "b"));
    EXPECT_EQ(L"\ufffd\ufffdz", Utf8ToWide("\xe4\xb8z"));
    EXPECT_EQ(L"\ufffd\ufffd", Utf8ToWide("\xc0\xaf"));
    EXPECT_EQ(L"\ufffd\ufffd\ufffd", Utf8ToWide("\xed\xa0\x80"));
    EXPECT_EQ("\xef\xbf\xbd", WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))));
    EXPECT_EQ("\xe4\xb8\xad", WideToUtf8(L"\u4e2d"));
}

namespace {

// Gives back the root, or null when the text is refused. The builder is gone on return while the
// tree stays attached to pm, so tests look controls up through pm.
CControlUI* Build(const std::string& xml, CPaintManagerUI& pm) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml, &pm);
    if (root)
        pm.AttachDialog(root);
    return root;
}

// The tags balance, so depth is the one thing that can be wrong with the result. Nested(2) puts
// two VerticalLayouts inside the Window.
std::string Nested(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Window size=\"50,50\">";
    for (int i = 0; i < depth; ++i)
        xml += "<VerticalLayout>";
    for (int i = 0; i < depth; ++i)
        xml += "</VerticalLayout>";
    return xml + "</Window>";
}

}  // namespace

TEST(DuiBuilder, MalformedLayoutsGiveNoTreeAndALogLine) {
    // In order: a Button left open, no text at all, a root that isn't Window, a Window without a
    // control, and an unknown element where a control should be.
    const char* cases[] = {
        "<Window size=\"10,10\"><VerticalLayout><Button></VerticalLayout></Window>",
        "",
        "<Dialog><VerticalLayout/></Dialog>",
        "<Window size=\"10,10\"></Window>",
        "<Window size=\"10,10\"><Font id=\"0\" size=\"12\"/><Unknown/></Window>",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        LogCapture log;
        CPaintManagerUI pm;
        EXPECT_EQ(nullptr, Build(xml, pm));
        EXPECT_TRUE(log.HasError());
    }
}

TEST(DuiBuilder, DeepNestingNeitherCrashesNorRecursesWithoutBound) {
    {
        LogCapture log;
        CPaintManagerUI pm;
        EXPECT_EQ(nullptr, Build(Nested(10000), pm));
        EXPECT_TRUE(log.Contains("malformed"));
    }
    {
        // Accepted by the XML reader, cut at the builder's own depth.
        LogCapture log;
        CPaintManagerUI pm;
        // Too deep for the builder is not an error for the caller, unlike the case above: a tree
        // comes back, the log tells of the cut, and the tree must still render.
        ASSERT_NE(nullptr, Build(Nested(80), pm));
        EXPECT_TRUE(log.Contains("deeper"));
        DuiImage image;
        EXPECT_TRUE(pm.Render(image));
    }
}

TEST(DuiBuilder, WindowPropertiesFontsDefaultsAndUnknownAttributes) {
    CPaintManagerUI pm;
    ASSERT_NE(nullptr, Build(R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="520,370" caption="0,30,0,58" bktrans="true" mininfo="1,1">
  <Font id="0" name="微软雅黑" size="28" bold="true"/>
  <Font id="3" name="微软雅黑" size="14"/>
  <Default name="VScrollBar" value="width=&quot;4&quot;"/>
  <VerticalLayout inset="20,0,20,20" whatever="1">
    <List name="l" vscrollbar="true" height="60"/>
    <Button name="b" width="120" height="32" padding="90,38,0,0" visible="false" frobnicate="yes"/>
    <Text name="t" text="bad &#x4e2d; text" enabled="false"/>
  </VerticalLayout>
</Window>)",
                             pm));
    EXPECT_EQ(520, pm.GetInitSize().cx);
    EXPECT_EQ(370, pm.GetInitSize().cy);
    EXPECT_TRUE(pm.IsBackgroundTransparent());
    EXPECT_EQ(30, pm.GetCaptionRect().top);
    EXPECT_EQ(58, pm.GetCaptionRect().bottom);
    EXPECT_EQ(28, pm.GetFont(0).size);
    EXPECT_TRUE(pm.GetFont(0).bold);
    EXPECT_FALSE(pm.GetFont(3).bold);
    EXPECT_EQ(L"\u5fae\u8f6f\u96c5\u9ed1", pm.GetFont(3).face);

    auto* list = dynamic_cast<CListUI*>(pm.FindControl(L"l"));
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->GetVerticalScrollBar());
    // The List sets no scroll bar width of its own; the 4 comes from the Default entry, whose
    // value is itself an attribute list with its quotes escaped for XML.
    EXPECT_EQ(4, list->GetVerticalScrollBar()->GetFixedWidth());
    CControlUI* b = pm.FindControl(L"b");
    ASSERT_NE(nullptr, b);
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(90, b->GetPadding().left);
    EXPECT_EQ(120, b->GetFixedWidth());
    EXPECT_FALSE(pm.FindControl(L"t")->IsEnabled());
    EXPECT_EQ(L"bad \u4e2d text", pm.FindControl(L"t")->GetText().str());
    EXPECT_EQ(nullptr, pm.FindControl(L"nothere"));
}

TEST(DuiBuilder, HostileValuesAreKeptInRange) {
    CPaintManagerUI pm;
    ASSERT_NE(
        nullptr,
        Build("<Window size=\"99999999,-5\"><HorizontalLayout>"
              "<Control name=\"c\" width=\"-100\" height=\"900000000\" padding=\"-99999,0,0,0\"/>"
              "<Label name=\"t\" text=\"\xff\xfe\xe4\xb8\"/>"
              "</HorizontalLayout></Window>",
              pm));
    EXPECT_EQ(kMaxExtent, pm.GetInitSize().cx);
    EXPECT_EQ(0, pm.GetInitSize().cy);
    EXPECT_EQ(0, pm.FindControl(L"c")->GetFixedWidth());
    EXPECT_EQ(kMaxExtent, pm.FindControl(L"c")->GetFixedHeight());
    // Padding may be negative, unlike the sizes above, so it is cut at -kMaxExtent and not at 0.
    EXPECT_EQ(-kMaxExtent, pm.FindControl(L"c")->GetPadding().left);
    EXPECT_EQ(L"\ufffd\ufffd\ufffd\ufffd", pm.FindControl(L"t")->GetText().str());
    DuiImage image;
    EXPECT_FALSE(pm.Render(image));  // no height: nothing to draw, and no crash
    // The refused render must leave the tree usable: once the client area has a height, the same
    // manager draws.
    pm.SetClientSize(64, 64);
    EXPECT_TRUE(pm.Render(image));
}

TEST(DuiArchive, CorruptOrMissingArchivesFailLoadingCleanly) {
    std::string garbage(4096, '\x5a');
    // Starts with the signature of a zip entry but holds only zeros after it, so it gets past a
    // check of the first bytes and has no directory to read.
    std::string truncatedZip = "PK\x03\x04" + std::string(60, '\0');
    for (const std::string* data : {&garbage, &truncatedZip}) {
        LogCapture log;
        // The archive is a static setting and not part of one manager, so it is set before the
        // load and stays in force until the next call.
        CPaintManagerUI::SetResourceZip(data->data(), data->size());
        CPaintManagerUI pm;
        EXPECT_FALSE(pm.LoadSkin(L"main.xml"));
        EXPECT_TRUE(log.Contains("archive"));
    }
    {
        LogCapture log;
        CPaintManagerUI::SetResourceZip(4711);  // no such resource
        CPaintManagerUI pm;
        EXPECT_FALSE(pm.LoadSkin(L"main.xml"));
        EXPECT_TRUE(log.Contains("ZIPRES 4711"));
    }
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourceZip(102);
    CPaintManagerUI pm;
    // A good archive loads after three bad ones, so a failure must not stick in the static
    // settings. It also shows that the two refusals below are due to the names.
    EXPECT_TRUE(pm.LoadSkin(L"main.xml"));
    // Names that would climb out of the skin are refused.
    EXPECT_FALSE(pm.LoadSkin(L"../main.xml"));
    EXPECT_FALSE(pm.LoadSkin(L"/etc/passwd"));
}
