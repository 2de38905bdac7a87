// The launcher hands its arguments to the window as one parameter text: the
// text must split back into exactly the same arguments.
#include <gtest/gtest.h>

#include "platform/CommandLine.h"
#include "tools/demo-client/DemoRecord.h"

TEST(DemoJoinArguments, SplitsBackIntoTheSameArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--updated-from=1.0.0", "--via=updater"},
        {"two words", "x"},
        {""},
        {"a", "", "b"},
        {"say \"hi\""},
        {"C:\\path\\", "end\\\\"},
        {"back\\\"slash quote"},
        {"\\\\server\\share"},
        {"tab\there", ";$`|&"},
    };
    for (const auto& args : cases) {
        std::string text = demo::JoinArguments(args);
        EXPECT_EQ(platform::SplitCommandLine(text), args) << "text: " << text;
    }
}
