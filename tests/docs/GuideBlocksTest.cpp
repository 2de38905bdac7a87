// Every code block of the integration guide is an example that a test runs:
// a block that no test runs could go stale unseen. Pictures and layouts are
// "text" blocks and stand for nothing to run.
#include <gtest/gtest.h>

#include <set>

#include "tests/docs/Guide.h"

using namespace guide_test;

TEST(Guide, EveryCodeBlockIsAnExampleATestRuns) {
    // The examples the tests of this folder run; a new one needs a test first.
    const std::set<std::string> run = {"install",      "deb",         "layout",   "product-config",
                                       "command-line", "language",    "client-c", "build-client",
                                       "pack",         "nginx",       "version",  "sign",
                                       "window-class", "build-window"};
    std::vector<Block> blocks = ReadBlocks(GuidePath());
    ASSERT_FALSE(blocks.empty());
    std::set<std::string> seen;
    for (const Block& b : blocks) {
        if (b.language == "text")
            continue;
        EXPECT_FALSE(b.name.empty())
            << "line " << b.line << ": a " << b.language << " block that is no example";
        EXPECT_TRUE(run.count(b.name))
            << "line " << b.line << ": example " << b.name << " is run by no test";
        EXPECT_TRUE(seen.insert(b.name).second) << "line " << b.line << ": " << b.name << " twice";
    }
    EXPECT_EQ(run, seen);
}
