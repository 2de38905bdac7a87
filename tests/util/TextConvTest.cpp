// The conversions between narrow and wide text, and the code sets under them.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"
#include "util/TextConv.h"

namespace {

TEST(TextConversion, AnsiIsUtf8InThePlainLocaleAndInvalidBytesTravelAsEscapes) {
    platform::InitProcessLocale();
    if (std::string(platform::CodesetName(platform::Codeset::Ansi)) != "UTF-8")
        GTEST_SKIP() << "the ANSI code set here is "
                     << platform::CodesetName(platform::Codeset::Ansi)
                     << ", not UTF-8 (a Windows code page)";
    const struct {
        std::string narrow;
        std::wstring wide;
    } cases[] = {
        {"abc", L"abc"},
        {"\xe4\xb8\xad\xe6\x96\x87", L"\u4e2d\u6587"},
        {"\xff\xfe", L"\xdcff\xdcfe"},
        {"a\xe4\xb8\xad\x80z", L"a\u4e2d\xdc80z"},
        {"cut \xe4\xb8", L"cut \xdce4\xdcb8"},    // a sequence cut off at the end
        {"\xed\xb2\x80", L"\xdced\xdcb2\xdc80"},  // an encoded escape is no escape
        {"\xc0\xaf", L"\xdcc0\xdcaf"},            // an overlong form
    };
    for (const auto& c : cases) {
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
    // one with a default character puts '?' in its place.
    EXPECT_EQ(WideToNarrow(std::wstring(L"a\xd800") + L"b"), "");
    EXPECT_EQ(WideToNarrowOrDefault(std::wstring(L"a\xd800") + L"b\xdcff"), "a?b\xff");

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
