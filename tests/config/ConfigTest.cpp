// The product configuration as a program sees it: the file's two places, its
// failures, the lookup rules and the registry language, through a probe
// program installed in a sandbox.
#include <gtest/gtest.h>

#include <map>

#include "platform/Registry.h"
#include "platform/Text.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

using namespace testing_support;

namespace {

// Result of one probe run: the raw output, searched for log lines, and the key=value lines split
// out of it. Looking up a key the probe did not print yields an empty string, so the comparison
// fails instead of crashing.
struct Probe {
    std::string output;
    std::map<std::string, std::string> values;
};

// Installs the probe two folders below P, so that P/ver2/Updater is "beside" and P/ver2 is "the
// parent". The configuration has to be written before this call. Tests read "loaded" and
// "language" without asking for them; a requested key comes back as "1:text" or "0:text", with
// "<untouched>" where the lookup stored nothing.
Probe RunProbe(Sandbox& s, const std::vector<std::string>& keys) {
    std::string exe = s.InstallProgram("config-probe", "P/ver2/Updater", "config-probe");
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunResult r = RunProgram(argv, 20000);
    Probe p;
    p.output = r.output;
    size_t pos = 0;
    // A last line without a newline still counts: nl is npos, the substring runs to the end, and
    // the loop breaks before npos + 1 could wrap pos back to 0.
    while (pos < r.output.size()) {
        size_t nl = r.output.find('\n', pos);
        std::string line =
            r.output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        size_t eq = line.find('=');
        // Log lines share the output and may contain '=', so they are kept out of the map. The
        // split is at the first '=', which leaves later ones in the value.
        if (eq != std::string::npos && line.find(" INFO ") == std::string::npos &&
            line.find(" ERROR ") == std::string::npos)
            p.values[line.substr(0, eq)] = line.substr(eq + 1);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return p;
}

// The body goes in unescaped, so callers write entities such as &amp; themselves. The comment
// ahead of the root makes the loader find the root element past another node.
std::string Config(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- product -->\n<Product>" + body +
           "</Product>\n";
}

TEST(ProductConfig, FileBesideTheExecutableElseInTheParent) {
    Sandbox s;
    WriteFile(s.Path("P/ver2/ProductConfig.xml"), Config("<CacheName>parent</CacheName>"));
    Probe parent = RunProbe(s, {"CacheName"});
    EXPECT_EQ(parent.values["loaded"], "1");
    EXPECT_EQ(parent.values["CacheName"], "1:parent");
    EXPECT_NE(parent.output.find("product config path: " +
                                 SystemPath(s.Path("P/ver2/ProductConfig.xml"))),
              std::string::npos)
        << parent.output;

    // The parent's file stays in place, so this shows that the nearer one wins, not merely that it
    // is found.
    WriteFile(s.Path("P/ver2/Updater/ProductConfig.xml"), Config("<CacheName>beside</CacheName>"));
    EXPECT_EQ(RunProbe(s, {"CacheName"}).values["CacheName"], "1:beside");
}

TEST(ProductConfig, UnusableFilesLogTheErrorAndLoadNothing) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file at all
    } cases[] = {{"missing", nullptr},
                 {"empty", ""},
                 {"binary", "\x01\x02\xff\xfe\x00garbage"},
                 {"malformed", "<Product><ProgName>x</Product>"}};
    for (const auto& c : cases) {
        // A fresh sandbox per case keeps one case's file from being loaded by the next.
        Sandbox s;
        if (c.content)
            WriteFile(s.Path("P/ver2/Updater/ProductConfig.xml"), c.content);
        Probe p = RunProbe(s, {"ProgName"});
        EXPECT_EQ(p.values["loaded"], "0") << c.name;
        EXPECT_EQ(p.values["ProgName"], "0:<untouched>") << c.name;
        EXPECT_EQ(p.values["language"], "0") << c.name;
        // With no file in either place, the error names the parent's path, the last one tried. A
        // file that exists but is unusable is reported under its own path, with no fallback.
        std::string path = SystemPath(
            s.Path(c.content ? "P/ver2/Updater/ProductConfig.xml" : "P/ver2/ProductConfig.xml"));
        EXPECT_NE(p.output.find("Error when load [" + path + "] error["), std::string::npos)
            << c.name << p.output;
        if (!c.content) {
            EXPECT_NE(p.output.find("] error[3]"), std::string::npos) << p.output;
        }
    }
}

TEST(ProductConfig, LookupRules) {
    Sandbox s;
    WriteFile(s.Path("P/ver2/Updater/ProductConfig.xml"),
              Config("<ProgName>first&amp;one</ProgName><ProgName>second</ProgName>"
                     "<Empty></Empty><Commented><!-- c -->text</Commented><Nested><a/>text</Nested>"
                     "<Spaced>  a b  </Spaced><Deep><CacheName>deep</CacheName></Deep>"));
    Probe p =
        RunProbe(s, {"ProgName", "Empty", "Commented", "Nested", "Spaced", "CacheName", "Missing"});
    // Of two elements with the same name the first wins, and its entity arrives decoded.
    EXPECT_EQ(p.values["ProgName"], "1:first&one");
    EXPECT_EQ(p.values["Empty"], "1:<untouched>") << "an empty element reports what out held";
    // The element is found, hence the 1, but its text follows a comment, or in Nested a child
    // element, and is not picked up.
    EXPECT_EQ(p.values["Commented"], "1:<untouched>");
    EXPECT_EQ(p.values["Nested"], "1:<untouched>");
    EXPECT_EQ(p.values["Spaced"], "1:  a b  ");
    EXPECT_EQ(p.values["CacheName"], "0:<untouched>") << "only the root's children count";
    EXPECT_EQ(p.values["Missing"], "0:<untouched>");
}

TEST(ProductConfig, LanguageFromTheRegistry) {
    const struct {
        const char* progName;  // nullptr: no ProgName element
        // The key uses ProgName without ".exe": client.exe reads SOFTWARE\client\Language, while
        // "ab" is used whole. The last three rows store "ja" where a wrong lookup could find it:
        // under another product, under no name, and where "../.." would climb to.
        const wchar_t* key;    // where the value is written
        // A std::string with an explicit length, so that "ja\0en-US" keeps all 8 bytes; the result
        // is that of "ja" alone. Lengths matter too: 257 blanks plus "ja" make 259 characters and
        // are still read, 259 plus "ja" make 261 and are not.
        std::string value;
        const char* language;
    } cases[] = {
        {"client.exe", L"SOFTWARE\\client\\Language", "ja-JP", "3"},
        {"client.exe", L"SOFTWARE\\client\\Language", "EN-us", "1"},
        {"client.exe", L"SOFTWARE\\client\\Language", "vi id", "4"},
        {"client.exe", L"SOFTWARE\\client\\Language", std::string(259, ' '), "0"},
        {"client.exe", L"SOFTWARE\\client\\Language", std::string(257, ' ') + "ja", "3"},
        {"client.exe", L"SOFTWARE\\client\\Language", std::string(259, ' ') + "ja",
         "0"},  // too long to read
        {"client.exe", L"SOFTWARE\\client\\Language", std::string("ja\0en-US", 8), "3"},
        {"ab", L"SOFTWARE\\ab\\Language", "zh-HK", "2"},
        {"商店.exe", L"SOFTWARE\\商店\\Language", "vi", "4"},
        {"unset.exe", L"SOFTWARE\\other\\Language", "ja", "0"},
        {nullptr, L"SOFTWARE\\Language", "ja", "0"},
        {"../../x.exe", L"x\\Language", "ja", "0"},
    };
    for (const auto& c : cases) {
        // A name that the user's code set cannot spell cannot reach the key.
        std::string spelled;
        std::wstring wideName;
        // The name goes from UTF-8 to wide and on to the user's code set; failure of either step
        // skips the row. A null progName bypasses the check and still runs.
        if (c.progName && (!platform::ToWide(c.progName, platform::Codeset::Utf8, wideName) ||
                           !platform::FromWide(wideName, platform::Codeset::Ansi, spelled)))
            continue;
        Sandbox s;
        WriteFile(s.Path("P/ver2/Updater/ProductConfig.xml"),
                  Config(c.progName ? std::string("<ProgName>") + c.progName + "</ProgName>" : ""));
        // Stored before the probe starts, because the probe reads it from a process of its own.
        ASSERT_TRUE(platform::UserRegistryKey::WriteDefaultValue(c.key, c.value));
        Probe p = RunProbe(s, {});
        EXPECT_EQ(p.values["language"], c.language)
            << (c.progName ? c.progName : "(none)") << " " << c.value;
    }
}

TEST(ProductConfig, HostileCacheNameKeepsTheLogInsideItsTree) {
    Sandbox s;
    std::string exe = s.InstallUpdater(Config("<CacheName>../../../escaped</CacheName>"));
    RunResult r = RunProgram({exe, "-version_info=1,1"}, 20000);
    EXPECT_EQ(r.exitCode, 0);
    // Nowhere beside or above the log tree, in the application-data folder
    // (under wine the prefix's, which the sandbox clears of the product's
    // folder only).
    EXPECT_FALSE(FileExists(s.DataFolder() + "/../escaped"));
    EXPECT_FALSE(FileExists(s.DataFolder() + "/escaped"));
    // Each slash of the name is written as %2F, so "../../../escaped" becomes one folder name
    // instead of three steps up. Finding one log there also proves that logging took place, which
    // the two absence checks alone would not.
    EXPECT_EQ(s.LogFiles("..%2F..%2F..%2Fescaped").size(), 1u);
}

}  // namespace
