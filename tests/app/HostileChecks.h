// Checks that the start-up suites under hostile conditions share: counts and
// pieces of the log, and a failed run that went all the way.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/JobFixture.h"

namespace testing_support {

inline size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t pos = text.find(piece); pos != std::string::npos; pos = text.find(piece, pos + 1))
        ++n;
    return n;
}

inline bool Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A failing download run of the job driver that went all the way: logged once
// per line, and the client told.
inline void ExpectFailedRunReported(JobFixture& f) {
    const std::string log = f.Log();
    EXPECT_EQ(Count(log, "|INFO : download thread start"), 1u) << log;
    EXPECT_EQ(Count(log, "|INFO : cmdline: "), 1u) << log;
    EXPECT_TRUE(WaitFor([&] { return f.PipeMessages().size() == 1; }, 5000));
    EXPECT_EQ(f.PipeMessages(), std::vector<std::string>{"msg1:0"});
}

}  // namespace testing_support
