/*
 * Feeds command-line texts to CCmdLineParser and checks the table of keys and values it builds. A
 * parameterised suite compares whole tables for single texts, two plain tests cover lookup and
 * parsing again with the same object, and a last one generates texts and checks only what must
 * hold for them all. Each test builds its own parser, so none depends on another or on their
 * order.
 */
#include <gtest/gtest.h>

#include <map>

#include "job/cfg/CmdLineParser.h"

namespace {

using Table = std::map<std::wstring, std::wstring>;

struct ParseCase {
    const wchar_t* text;
    Table expected;
};

class CmdLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CmdLineParse, GivesTheTable) {
    const ParseCase& c = GetParam();
    CCmdLineParser parser(c.text);
    EXPECT_EQ(parser.Values(), c.expected)
        << "text: [" << std::string(c.text, c.text + wcslen(c.text)) << "]";
}

// A key runs to the next '=', even across spaces, so "-flag -url=x" has the one key "flag -url".
// An unquoted value ends at a space but not at a tab, and what follows is skipped up to the next
// '-'. Of a repeated key the first value stays, and an entry with an empty key is dropped.
INSTANTIATE_TEST_SUITE_P(
    Edges, CmdLineParse,
    ::testing::Values(
        ParseCase{L"-url=x/p.zip -md5=ABC", {{L"url", L"x/p.zip"}, {L"md5", L"ABC"}}},
        ParseCase{L"-URL=x", {{L"url", L"x"}}}, ParseCase{L"-a=1 -a=2", {{L"a", L"1"}}},
        ParseCase{L"-notes=\"two words\"", {{L"notes", L"two words"}}},
        ParseCase{L"-notes=\"no end", {{L"notes", L"no end"}}},
        ParseCase{L"-path=C:\\Program Files\\x.exe", {{L"path", L"C:\\Program"}}},
        ParseCase{L"-a=x y-z=1", {{L"a", L"x"}, {L"z", L"1"}}},
        ParseCase{L"-flag -url=x", {{L"flag -url", L"x"}}}, ParseCase{L"-flag", {{L"flag", L""}}},
        ParseCase{L"-flag and more words", {{L"flag and more words", L""}}},
        ParseCase{L"-a=", {{L"a", L""}}}, ParseCase{L"-a= -b=1", {{L"a", L""}, {L"b", L"1"}}},
        ParseCase{L"-a=\"x\"-b=y", {{L"a", L"x"}, {L"b", L"y"}}},
        ParseCase{L"-=v -b=1", {{L"b", L"1"}}}, ParseCase{L"-=v", {}},
        ParseCase{L"-a=1 -", {{L"a", L"1"}}}, ParseCase{L"", {}},
        ParseCase{L"no switch at all", {}}, ParseCase{L"-a=x\ty", {{L"a", L"x\ty"}}},
        ParseCase{L"-a=\"\" -b=2", {{L"a", L""}, {L"b", L"2"}}}, ParseCase{L"-a=\"", {{L"a", L""}}},
        ParseCase{L"-=", {}}, ParseCase{L"-K\u00c9Y=v", {{L"k\u00c9y", L"v"}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        return "case" + std::to_string(info.index);
    });

TEST(CmdLineParser, LookupIgnoresKeyCaseAndKeepsValueCase) {
    CCmdLineParser parser(L"-URL=Http://X");
    EXPECT_EQ(parser.Lookup(L"url"), L"Http://X");
    EXPECT_EQ(parser.Lookup(L"URL"), L"Http://X");
    EXPECT_EQ(parser.Lookup(L"Url"), L"Http://X");
    // An empty result can also mean a key stored without a value, so absence is checked through
    // Find and Found.
    EXPECT_EQ(parser.Lookup(L"md5"), L"");
    EXPECT_FALSE(parser.Found(parser.Find(L"md5")));
}

TEST(CmdLineParser, NullTextChangesNothingAndParseReplaces) {
    CCmdLineParser parser(L"-a=1");
    parser.Parse(nullptr);
    EXPECT_EQ(parser.Lookup(L"a"), L"1");
    parser.Parse(L"-b=2");
    EXPECT_EQ(parser.Lookup(L"a"), L"");
    EXPECT_EQ(parser.Lookup(L"b"), L"2");
}

}  // namespace

namespace {

// Random texts over the characters that carry meaning: the parser must never
// read out of bounds (the sanitizer build sees it), never store an empty key,
// and store keys lower-cased only.
TEST(CmdLineParser, HostileTextsKeepTheInvariants) {
    const wchar_t alphabet[] = L"-=\" \taZ\\\u00e9";
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::wstring text;
        // Lengths run from 0 to 39; the first seed gives 12345 >> 8 = 48, so 8 characters.
        size_t len = (seed >> 8) % 40;
        for (size_t i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The -1 leaves out the literal's terminating null, which would cut the text short at
            // c_str().
            text += alphabet[(seed >> 16) % (sizeof alphabet / sizeof alphabet[0] - 1)];
        }
        // A text of length 0 never enters the inner loop; without this step the seed would stay
        // put and every later text would be empty too.
        seed = seed * 1103515245u + 12345u;
        CCmdLineParser parser(text.c_str());
        for (const auto& [key, value] : parser.Values()) {
            EXPECT_FALSE(key.empty());
            // Z is the only capital in the alphabet, so looking for it is enough.
            EXPECT_EQ(key.find(L'Z'), std::wstring::npos);
            EXPECT_LE(key.size() + value.size(), text.size());
        }
    }
}

}  // namespace
