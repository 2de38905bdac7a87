// The interface language read from its registry text.
#include <gtest/gtest.h>

#include "config/ConfigParser.h"

namespace {

// Matching goes by substring, whatever the case: "video" gives 4 through its "vi", and "xx-id vi",
// which holds both "id" and "vi", still gives 4. Empty text and "English" give 0.
TEST(Language, SubstringsInTheirOrder) {
    const struct {
        const char* text;
        int index;
    } cases[] = {{"en-US", 1},    {"EN-US", 1}, {"en-us", 1},  {"zh-CN", 0}, {"zh-TW", 0},
                 {"zh-HK", 2},    {"ja-JP", 3}, {"vi-VN", 4},  {"id-ID", 5}, {"video", 4},
                 {"xx-id vi", 4}, {"", 0},      {"English", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ConfigParser::LanguageFromText(c.text), c.index) << c.text;
}

}  // namespace
