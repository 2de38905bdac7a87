// The conversions between narrow and wide text, and the code sets under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"
#include "util/TextConv.h"

namespace {

// What the ANSI code set is where the tests run: UTF-8 in the plain locale of
// POSIX, code page 1252 under wine here. Each has its own cases.
struct AnsiCase {
    std::string narrow;
    std::wstring wide;
};
struct AnsiCodeSet {
    const char* name;
    std::vector<AnsiCase> cases;
    std::wstring lacking;  // a character the code set cannot write, between 'a' and 'b'
};

const AnsiCodeSet kAnsiCodeSets[] = {
    {"UTF-8",
     {
         {"abc", L"abc"},
         {"\xe4\xb8\xad\xe6\x96\x87", L"\u4e2d\u6587"},
         {"\xff\xfe", L"\xdcff\xdcfe"},
         {"a\xe4\xb8\xad\x80z", L"a\u4e2d\xdc80z"},
         {"cut \xe4\xb8", L"cut \xdce4\xdcb8"},    // a sequence cut off at the end
         {"\xed\xb2\x80", L"\xdced\xdcb2\xdc80"},  // an encoded escape is no escape
         {"\xc0\xaf", L"\xdcc0\xdcaf"},            // an overlong form
     },
     L"\xd800"},
    {"CP1252",
     {
         {"abc", L"abc"},
         {"caf\xe9 \xc0 \xff", L"caf\u00e9 \u00c0 \u00ff"},
         // The bytes where the code page differs from Latin-1.
         {"\x80\x8a\x9f", L"\u20ac\u0160\u0178"},
     },
     L"\u4e2d"},
};

TEST(TextConversion, TheAnsiCodeSetCarriesItsTextAndInvalidBytesTravelAsEscapes) {
    platform::InitProcessLocale();
    const std::string name = platform::CodesetName(platform::Codeset::Ansi);
    const AnsiCodeSet* ansi = nullptr;
    for (const AnsiCodeSet& a : kAnsiCodeSets)
        ansi = name == a.name ? &a : ansi;
    ASSERT_NE(ansi, nullptr) << "no cases for the ANSI code set " << name;
    for (const auto& c : ansi->cases) {
        EXPECT_EQ(NarrowToWide(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(WideToNarrow(c.wide), c.narrow) << c.narrow;
        EXPECT_EQ(WideToNarrowOrDefault(c.wide), c.narrow) << c.narrow;
    }
    // Every byte string comes back as it went.
    unsigned seed = 7;
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        for (int n = i % 13; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            bytes += static_cast<char>(1 + (seed >> 16) % 255);
        }
        ASSERT_EQ(WideToNarrow(NarrowToWide(bytes)), bytes) << i;
    }
    EXPECT_EQ(NarrowToWide(std::string("ab\0cd", 5)), L"ab");

    // A character the code set lacks: the plain conversion gives nothing, the
    // one with a default character puts '?' in its place. An escaped byte is
    // that byte in every code set.
    EXPECT_EQ(WideToNarrow(L"a" + ansi->lacking + L"b"), "");
    EXPECT_EQ(WideToNarrowOrDefault(L"a" + ansi->lacking + L"b\xdcff"), "a?b\xff");
    EXPECT_EQ(WideToNarrow(L"\xdc81z"), "\x81z");

    std::wstring wide;
    ASSERT_TRUE(platform::ToWide("\xd6\xd0\xce\xc4", platform::Codeset::Cp936, wide));
    EXPECT_EQ(wide, L"\u4e2d\u6587");
    EXPECT_FALSE(platform::ToWide("\xd6\xd0\xff", platform::Codeset::Cp936, wide));
    EXPECT_TRUE(wide.empty());
    ASSERT_TRUE(platform::ToWide("\xd6\xd0\xff", platform::Codeset::Cp936, wide,
                                 platform::Unmappable::Escape));
    EXPECT_EQ(wide, L"\u4e2d\xdcff");
    ASSERT_TRUE(
        platform::ToWide("a\xff", platform::Codeset::Utf8, wide, platform::Unmappable::Substitute));
    EXPECT_EQ(wide, L"a\ufffd");
    std::string gbk;
    EXPECT_FALSE(platform::FromWide(L"\U0001F600", platform::Codeset::Cp936, gbk));
    EXPECT_TRUE(gbk.empty());
    ASSERT_TRUE(platform::FromWide(L"\u4e2d\U0001F600\xdcff", platform::Codeset::Cp936, gbk,
                                   platform::Unmappable::Substitute));
    EXPECT_EQ(gbk, "\xd6\xd0?\xff");
}

}  // namespace
