// Command lines built by the client library and read back by the updater's own
// parser: every value that can be carried comes back byte for byte, every one
// that cannot is refused with its key named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/cfg/CmdLineParser.h"
#include "platform/Text.h"
#include "updater/client.h"
#include "util/TextConv.h"

namespace {

std::string Line(const updater_command& c, int* rc = nullptr) {
    size_t length = 0;
    int first = updater_command_line(&c, nullptr, 0, &length);
    if (first != UPDATER_E_TOO_SMALL) {
        if (rc)
            *rc = first;
        return std::string();
    }
    std::string text(length + 1, '\0');
    int second = updater_command_line(&c, &text[0], text.size(), &length);
    if (rc)
        *rc = second;
    text.resize(length);
    return text;
}

std::string Parsed(const std::string& line, const char* key) {
    CCmdLineParser parser(NarrowToWide(line).c_str());
    return WideToNarrow(parser.Lookup(NarrowToWide(key)));
}

class CommandLine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { platform::InitProcessLocale(); }
};

// Values as hostile as a command line gets, each in every text field.
const char* const kCarried[] = {
    "two words",
    "C:\\Program Files\\Vendor\\",  // a trailing backslash before the closing quote
    "a\\\"b",                       // backslash and quote, no blank
    "he said \\ \t tab",
    "x=y=z",
    "-url=http://evil/ -md5=0",  // a whole second command line inside a value
    "line one\nline two\n\nline four",
    "\r\ncarriage",
    "-",
    "==",
    "' ; $(touch /tmp/pwned) `id` | & > <",
    "%s%n%x",
    "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87",
    "\xff\xfe\x80 not UTF-8",
    "trailing blank ",
    " leading blank",
    "a\"b\"c",  // quotes, no blank: carried bare
    "end\"",
};

TEST_F(CommandLine, EveryCarriedValueComesBackExactlyInEveryField) {
    for (const char* value : kCarried) {
        updater_command c;
        updater_command_init(&c);
        c.url = c.md5 = c.page_call_param = c.client_exe = c.extract_path = c.release_notes =
            c.new_version = value;
        // The current version ends at the first comma, so it is checked on its own.
        c.current_version = "1.0";
        int rc = 0;
        std::string line = Line(c, &rc);
        ASSERT_EQ(UPDATER_OK, rc) << value;
        for (const char* key :
             {"url", "md5", "pagecallparam", "clientexe", "extractpath", "ReleaseNotes"})
            EXPECT_EQ(value, Parsed(line, key)) << key << " in " << line;
        EXPECT_EQ(std::string("1.0,") + value, Parsed(line, "version_info")) << line;
        EXPECT_EQ("0", Parsed(line, "forcedupdate"));
        EXPECT_EQ("1", Parsed(line, "prompt_before_update"));
    }
}

TEST_F(CommandLine, ValuesTheLineCannotCarryAreRefusedByKey) {
    struct Case {
        const char* current;
        const char* next;
        const char* notes;
        const char* key;
    } cases[] = {
        {"1.0", "2.0", "say \"hi\" there", "ReleaseNotes"},  // a quote and a blank
        {"1.0", "2.0", "\"leading", "ReleaseNotes"},         // a leading quote
        {"1,0", "2.0", nullptr, "version_info"},             // a comma in the current version
        {"", "2.0", nullptr, "version_info"},                // it would take the new one's place
    };
    for (const Case& k : cases) {
        updater_command c;
        updater_command_init(&c);
        c.current_version = k.current;
        c.new_version = k.next;
        c.release_notes = k.notes;
        const char* bad = nullptr;
        EXPECT_EQ(UPDATER_E_UNQUOTABLE, updater_command_check(&c, &bad)) << k.key;
        ASSERT_NE(nullptr, bad);
        EXPECT_STREQ(k.key, bad);
        char buffer[512];
        EXPECT_EQ(UPDATER_E_UNQUOTABLE, updater_command_line(&c, buffer, sizeof buffer, nullptr));
        EXPECT_EQ(UPDATER_E_UNQUOTABLE, updater_start("/bin/true", &c, nullptr));
    }
}

TEST_F(CommandLine, EmptyValuesAreLeftOutAndNumbersWritten) {
    updater_command c;
    updater_command_init(&c);
    c.url = "";
    c.forced_update = -1;
    c.prompt_no_update = 5;
    c.prompt_before_update = 0;
    c.current_version = "3.2.1";
    EXPECT_EQ(
        "-forcedupdate=\"-1\" -version_info=\"3.2.1\" -prompt_no_update=\"5\" "
        "-prompt_before_update=\"0\"",
        Line(c));
}

TEST_F(CommandLine, ABufferTooSmallIsToldTheSizeAndLeftAlone) {
    updater_command c;
    updater_command_init(&c);
    c.url = "http://127.0.0.1/p.zip";
    size_t length = 0;
    char small[8] = "keep";
    EXPECT_EQ(UPDATER_E_TOO_SMALL, updater_command_line(&c, small, sizeof small, &length));
    EXPECT_STREQ("keep", small);
    std::string full = Line(c);
    EXPECT_EQ(full.size(), length);
    std::vector<char> exact(length + 1);
    EXPECT_EQ(UPDATER_OK, updater_command_line(&c, exact.data(), exact.size(), nullptr));
    EXPECT_EQ(full, exact.data());
}

TEST_F(CommandLine, AStructOfAnOlderCallerGetsTheDefaultsOfNewerFields) {
    updater_command c;
    updater_command_init(&c);
    c.signature = "c2lnbmF0dXJl";
    c.size = offsetof(updater_command, signature);
    EXPECT_EQ(std::string::npos, Line(c).find("signature"));
    c.size = sizeof c;
    EXPECT_EQ("c2lnbmF0dXJl", Parsed(Line(c), "signature"));
    c.size = 4;
    const char* bad = nullptr;
    EXPECT_EQ(UPDATER_E_INVALID, updater_command_check(&c, &bad));
}

}  // namespace
