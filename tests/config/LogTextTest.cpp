// Outside text in a log line: control characters shown, everything else kept.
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
        {"\xe4\xb8\xad\xe6\x96\x87 \xff", "\xe4\xb8\xad\xe6\x96\x87 \xff"},  // bytes >= 0x80 stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogEscaped(c.in), c.out);
}

}  // namespace
