// The pure rules behind client coordination: how a parameter text becomes
// arguments, and which executable names count as the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/process_op.h"
#include "platform/CommandLine.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules) {
    struct Case {
        const char* text;
        Args args;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"-a=1 \"-b=x y\"", {"-a=1", "-b=x y"}},
        {"  one\ttwo   three  ", {"one", "two", "three"}},
        {"-url=\"http://h/a b\"tail", {"-url=http://h/a btail"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a\\\\b c\\", {"a\\\\b", "c\\"}},
        {"\\\"literal\\\"", {"\"literal\""}},
        {"\"x\\\\\" y", {"x\\", "y"}},
        {"\\\\\\\"z", {"\\\"z"}},
        {"; rm -rf x $(touch y) `id` | & > <",
         {";", "rm", "-rf", "x", "$(touch", "y)", "`id`", "|", "&", ">", "<"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.text), c.args) << "text: " << c.text;
    }
}

TEST(ProcessNameMatches, WholeNameLettersWithoutCase) {
    struct Case {
        const wchar_t* exe;
        std::string name;
        bool match;
    } cases[] = {
        {L"client.exe", "client.exe", true},
        {L"client.exe", "CLIENT.EXE", true},
        {L"CLIENT.exe", "client.EXE", true},
        {L"client.exe", "client", false},       // a prefix is not the name
        {L"client.exe", "lient.exe", false},    // nor a suffix
        {L"client.exe", "client.exe ", false},  // lengths differ
        {L"client.exe", "", false},
        {L"", "", false},
        {L"client.exe", "bin/client.exe", false},
        {L"client.exe", "C:\\P\\client.exe", false},
        {L"a\\b", "a\\b", false},  // a backslash is a folder in the configured name
        // Only a to z fold: other characters must be equal as they stand.
        {L"caf\u00e9.exe", "caf\xc3\xa9.exe", false},
        {L"x\u00e9", "x\xe9", false},  // a byte above 127 never matches,
        {L"x\u00c9", "x\xe9", false},  // whatever character it would be,
        {L"x\uffe9", "x\xe9", false},  // even one whose low bits agree
        {L"x[", "x{", false},          // punctuation next to the letters does not fold
        {L"x@", "x`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcessNameMatches(c.exe, c.name), c.match) << "name: " << c.name;
    }
}

}  // namespace
