// The disk-space rule at the edges of the lengths a server may announce.
#include <gtest/gtest.h>

#include <cstdint>

#include "download/DiskSpace.h"

namespace {

TEST(DiskSpace, TwiceThePackageMustFitWithoutOverflow) {
    const struct {
        int64_t length;
        uint64_t freeBytes;
        bool fits;
    } cases[] = {
        {100, 200, true},
        {100, 199, false},
        {0, 0, true},
        {1, 1, false},
        {INT64_MAX, UINT64_MAX, true},  // 2^64 - 2 fits into 2^64 - 1
        {INT64_MAX, static_cast<uint64_t>(INT64_MAX), false},
        {INT64_MAX / 2 + 1, static_cast<uint64_t>(INT64_MAX), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitsTwice(c.length, c.freeBytes), c.fits) << c.length << " in " << c.freeBytes;
}

}  // namespace
