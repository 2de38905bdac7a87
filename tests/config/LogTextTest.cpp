// Outside text in a log line: control characters and bytes that are not UTF-8
// shown, everything else kept.
#include <gtest/gtest.h>

#include "config/LogText.h"

namespace {

TEST(LogText, ControlCharactersAreShownEscaped) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text, /a path/ and \\ backslash", "plain text, /a path/ and \\ backslash"},
        {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0after", 9), "nul\\x00after"},
        {"del\x7f", "del\\x7f"},
        // Well-formed UTF-8 stays; any other byte of 0x80 or more is shown.
        {"\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},
        {"stray \xff\x80", "stray \\xff\\x80"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"cut \xe4\xb8", "cut \\xe4\\xb8"},
        {"beyond \xf4\x90\x80\x80", "beyond \\xf4\\x90\\x80\\x80"},
        {"gbk \xb8\xfc\xd0\xc2", "gbk \\xb8\\xfc\\xd0\\xc2"},
        {"csi \xc2\x9b"
         "31m \xc2\xa0"
         "nbsp",
         "csi \\xc2\\x9b31m \xc2\xa0"
         "nbsp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogEscaped(c.in), c.out);
}

}  // namespace
