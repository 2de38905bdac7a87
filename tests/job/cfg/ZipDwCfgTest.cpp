// The job configuration built from the command line: integers read like the
// C library reads them, and the record parseZipConf makes.
#include <gtest/gtest.h>

#include <ctime>

#include "job/cfg/ZipDwCfg.h"
#include "tests/support/Sandbox.h"
#include "util/ExeDir.h"
#include "util/TextConv.h"

namespace {

// Blanks are skipped, then one sign may come directly before the digits, and reading stops at the
// first other character: "1x" gives 1, "0x10" stops at the x and gives 0, "- 3" finds no digit
// after its sign. Values out of range are clamped, so a result of INT32_MAX can be the number
// itself or a larger one.
TEST(ParseCInt, ReadsLikeTheCLibrary) {
    const struct {
        const wchar_t* text;
        int32_t value;
    } cases[] = {{L"2", 2},
                 {L"-1", -1},
                 {L"abc", 0},
                 {L"1x", 1},
                 {L"", 0},
                 {L"  \t7", 7},
                 {L"+3", 3},
                 {L"- 3", 0},
                 {L"0x10", 0},
                 {L"99999999999", INT32_MAX},
                 {L"-99999999999", INT32_MIN},
                 {L"2147483647", INT32_MAX},
                 {L"-2147483648", INT32_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseCInt(c.text), c.value) << std::wstring(c.text).size();
}

struct VersionCase {
    const wchar_t* info;
    const wchar_t* current;
    const wchar_t* next;
};

// Leading commas are skipped, the text up to the next comma is the current version, and the whole
// remainder is the new one, further commas included: "3.2.0,3.2.1,beta" gives "3.2.0" and
// "3.2.1,beta". With one version only, the new one is empty.
TEST(ParseZipConf, Versions) {
    const VersionCase cases[] = {{L"3.2.0,3.2.1", L"3.2.0", L"3.2.1"},
                                 {L"3.2.1", L"3.2.1", L""},
                                 {L",3.2.1", L"3.2.1", L""},
                                 {L"3.2.0,3.2.1,beta", L"3.2.0", L"3.2.1,beta"},
                                 {L"3.2.0,", L"3.2.0", L""},
                                 {L",,,", L"", L""},
                                 {L"", L"", L""},
                                 {L",,1,2", L"1", L"2"}};
    for (const auto& c : cases) {
        ZipDwCfg cfg = parseZipConf(std::wstring(L"-version_info=") + c.info);
        EXPECT_EQ(cfg.currentVersion, c.current) << std::wstring(c.info).size();
        EXPECT_EQ(cfg.newVersion, c.next);
    }
}

TEST(ParseZipConf, ReleaseNotes) {
    ZipDwCfg def = parseZipConf(L"");
    ASSERT_EQ(def.releaseNoteLines.size(), 2u);
    EXPECT_EQ(def.releaseNoteLines[0] + L"\n" + def.releaseNoteLines[1],
              L"  \u00b7 \u4fee\u590d\u82e5\u5e72\u5df2\u77e5\u95ee\u9898\n  \u00b7 "
              L"\u63d0\u5347\u4ea7\u54c1\u6027\u80fd");
    // 12 characters, the newline and 10 more make 23.
    EXPECT_EQ((def.releaseNoteLines[0] + L"\n" + def.releaseNoteLines[1]).size(), 23u);

    // A backslash followed by the letter n is not a line break, so this stays one line.
    EXPECT_EQ(parseZipConf(L"-ReleaseNotes=one\\nline").releaseNoteLines,
              std::vector<std::wstring>{L"one\\nline"});
    // Real newlines split: the empty line in the middle is kept, the carriage return stays with
    // its line, and the final newline adds no further entry.
    EXPECT_EQ(parseZipConf(L"-releasenotes=\"a\n\nb\r\n\"").releaseNoteLines,
              (std::vector<std::wstring>{L"a", L"", L"b\r"}));
}

TEST(ParseZipConf, FlagsForcedUpdateAndTexts) {
    ZipDwCfg d = parseZipConf(L"");
    EXPECT_TRUE(d.promptBeforeUpdate);
    EXPECT_FALSE(d.promptNoUpdate);
    EXPECT_EQ(d.forcedUpdate, 0);
    EXPECT_TRUE(d.runLaunchExe);
    EXPECT_TRUE(d.zipMd5.empty());
    EXPECT_TRUE(d.pageCallParam.empty());

    // Any case of a switch name works, while the MD5 text keeps its own. The quotes let the last
    // value hold a space, and the '=' inside it starts no new key.
    ZipDwCfg c = parseZipConf(
        L"-prompt_before_update=0 -prompt_no_update=5 -forcedupdate=1x -MD5=AbC "
        L"-pagecallparam=\"page=home x\"");
    EXPECT_FALSE(c.promptBeforeUpdate);
    EXPECT_TRUE(c.promptNoUpdate);
    EXPECT_EQ(c.forcedUpdate, 1);
    EXPECT_EQ(c.zipMd5, "AbC");
    EXPECT_EQ(c.pageCallParam, "page=home x");
    // The '-' right after '=' belongs to the value, and the number is kept as it is, not reduced
    // to 0 or 1.
    EXPECT_EQ(parseZipConf(L"-forcedupdate=-1").forcedUpdate, -1);
    EXPECT_EQ(parseZipConf(L"-forcedupdate=abc").forcedUpdate, 0);
}

// The time is a query of its own, or one more parameter of a query given.
TEST(ParseZipConf, UrlGetsTheTimeAsAQueryOrOneMoreParameter) {
    for (const std::string url : {"http://h/p.zip", "http://h/p.zip?token=a?b", "http://h/?"}) {
        SCOPED_TRACE(url);
        const std::string joined = url + (url.find('?') == std::string::npos ? "?" : "&");
        // The clock is read on both sides of the call, as the second may change in between.
        long long before = static_cast<long long>(time(nullptr));
        ZipDwCfg a = parseZipConf(L"-url=" + std::wstring(url.begin(), url.end()));
        long long after = static_cast<long long>(time(nullptr));
        // Asserted, as substr below throws when the result is shorter than the expected start.
        ASSERT_EQ(a.packageUrl.rfind(joined, 0), 0u) << a.packageUrl;
        const std::string stamp = a.packageUrl.substr(joined.size());
        ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << a.packageUrl;
        EXPECT_GE(std::stoll(stamp), before);
        EXPECT_LE(std::stoll(stamp), after);
    }
    // Without a URL the result is still '?' and the time, so an empty packageUrl cannot serve as
    // the sign of a missing one.
    ZipDwCfg empty = parseZipConf(L"");
    EXPECT_EQ(empty.packageUrl[0], '?');
    EXPECT_EQ(empty.packageUrl.find_first_not_of("0123456789", 1), std::string::npos);
}

TEST(ParseZipConf, PathsDeriveFromTheExecutableUnlessGivenAndExisting) {
    testing_support::Sandbox sandbox;
    // The test program runs from the build's program folder; the product
    // spells the folders it derives with the system's separator.
    const std::string bin = testing_support::BinDir() + "/";
    // The search starts before the trailing slash and the +1 keeps the slash it finds: for
    // "/b/out/bin/" it starts at index 9, finds index 6 and leaves "/b/out/".
    const std::string parent = bin.substr(0, bin.rfind('/', bin.size() - 2) + 1);
    const std::string grandparent = parent.substr(0, parent.rfind('/', parent.size() - 2) + 1);
    std::wstring exeDir = NarrowToWide(testing_support::SystemPath(bin));
    std::wstring up1 = NarrowToWide(testing_support::SystemPath(parent));
    std::wstring up2 = NarrowToWide(testing_support::SystemPath(grandparent));
    // The paths expected below are all built from this folder, so a mismatch ends the test here.
    ASSERT_EQ(GetExeDir(), exeDir);

    // Neither path exists, so both switches are passed over and the derived places are used: the
    // archive beside the executable, the unpacking folder two levels up.
    ZipDwCfg d = parseZipConf(L"-extractpath=/no/such/folder -clientexe=/no/such.exe");
    EXPECT_EQ(d.zipPath, exeDir + L"update.zip");
    EXPECT_EQ(d.unzipDir, up2);
    // No product configuration beside the test program: the folder alone.
    EXPECT_EQ(d.clientExePath, up1);

    std::string file = sandbox.Path("a file");
    testing_support::WriteFile(file, "x");
    std::wstring wfile = NarrowToWide(file);
    // The quotes are needed for the space in "a file"; without them the value would end at the
    // space and name another path.
    ZipDwCfg g = parseZipConf(L"-extractpath=\"" + wfile + L"\" -clientexe=\"" + wfile + L"\"");
    EXPECT_EQ(g.unzipDir, wfile);  // only existence is tested: a file is accepted
    EXPECT_EQ(g.clientExePath, wfile);
}

}  // namespace
