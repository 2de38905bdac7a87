// The window base without a display: skin file names by language, and the
// library's log lines reaching the application's logger.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/Log.h"
#include "dui/UIlib.h"
#include "tests/support/Sandbox.h"
#include "ui/KvtWndBase.h"
#include "platform/Resources.h"

namespace {

// Overrides just the class name and the skin file, so the other getters the tests call on it
// answer from the base.
class Probe : public CKvtWndBase {
  public:
    const wchar_t* GetWindowClassName() const override { return L"probe"; }
    CDuiString GetSkinFile() override { return CDuiString(L"probe.xml"); }
};

}  // namespace

TEST(KvtWndBase, SkinFileByLanguageIndex) {
    struct Case {
        int language;
        // Index 0 takes the plain name, 1 to 5 add a language suffix, and an index outside that
        // range falls back to the plain name: 6, one past the last, and -1 both give
        // UpdaterWnd.xml.
        const wchar_t* file;
    } cases[] = {{0, L"UpdaterWnd.xml"},    {1, L"UpdaterWnd_en.xml"}, {2, L"UpdaterWnd_hk.xml"},
                 {3, L"UpdaterWnd_ja.xml"}, {4, L"UpdaterWnd_vi.xml"}, {5, L"UpdaterWnd_id.xml"},
                 {6, L"UpdaterWnd.xml"},    {-1, L"UpdaterWnd.xml"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.file, CKvtWndBase::SkinFileForLanguage(L"UpdaterWnd", c.language).str());
    // The suffix rule holds for another base name too: index 3 adds _ja to TipsBoxWnd as it does
    // to UpdaterWnd.
    EXPECT_EQ(L"TipsBoxWnd_ja.xml", CKvtWndBase::SkinFileForLanguage(L"TipsBoxWnd", 3).str());
}

TEST(KvtWndBase, FixedSettingsOfBothWindows) {
    Probe probe;
    EXPECT_EQ(11u, probe.GetClassStyle());
    EXPECT_EQ(UILIB_ZIPRESOURCE, probe.GetResourceType());
    // The log test below passes this same id to SetResourceZip, so the two have to change
    // together.
    EXPECT_EQ(102, probe.GetResourceID());
    EXPECT_TRUE(probe.GetSkinFolder().IsEmpty());
}

TEST(KvtWndBase, LibraryLinesGoToTheDefaultLogger) {
    testing_support::Sandbox sandbox;
    const std::string file = sandbox.Path("dui.log");
    el::Configurations conf;
    conf.setGlobally(el::ConfigurationType::Format, "%fbase|%line|%level : %msg");
    conf.setGlobally(el::ConfigurationType::Filename, file);
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    el::Loggers::reconfigureLogger("default", conf);

    Probe probe;  // connects the library to the logger
    CPaintManagerUI::SetInstance(const_cast<platform::ResourceModule*>(platform::ThisModule()));
    CPaintManagerUI::SetResourceZip(102);
    CPaintManagerUI pm;
    // The load has to fail in a way the caller can see as well as in the log, hence the false here
    // and the error line below.
    EXPECT_FALSE(pm.LoadSkin(L"missing.xml"));
    // Lines may still sit in the logger's buffer, and the file is read straight after.
    el::Loggers::getLogger("default")->flush();
    std::string text = testing_support::ReadFile(file);
    // The format puts %fbase first, so finding PaintManager.cpp shows that a line keeps the
    // library's own source file as its origin on the way through the sink.
    EXPECT_NE(std::string::npos, text.find("PaintManager.cpp|")) << text;
    EXPECT_NE(std::string::npos,
              text.find("|ERROR : layout missing.xml cannot be read from the skin"))
        << text;
    // The sink is global to the process, so it is taken out before later tests run.
    DuiSetLogSink(nullptr);
}
