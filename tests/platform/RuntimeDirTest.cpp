// Names of named objects turned into file names in the runtime folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/RuntimeDir.h"

namespace {

TEST(EscapeName, NeverLeavesItsFolder) {
    // The length 3 keeps the zero byte inside the name; built from the literal alone, the string
    // would end at "a".
    for (const std::string& name : std::vector<std::string>{"a/b", "..", ".", "../../etc",
                                                            std::string("a\0b", 3), "", "x y"}) {
        std::string e = platform::EscapeName(name);
        EXPECT_EQ(e.find('/'), std::string::npos) << e;
        EXPECT_NE(e, ".");
        EXPECT_NE(e, "..");
        EXPECT_FALSE(e.empty());
        EXPECT_EQ(e.find('\0'), std::string::npos);
    }
    EXPECT_EQ(platform::EscapeName("CU_shop.exe"), "CU_shop.exe");
    std::string longName(10000, 'x');
    // A 10000-character name must shrink to 200 or less, and one character more must still give
    // another result, so plain cutting at the limit would fail.
    EXPECT_LE(platform::EscapeName(longName).size(), 200u);
    EXPECT_NE(platform::EscapeName(longName), platform::EscapeName(longName + "y"));
}

}  // namespace
