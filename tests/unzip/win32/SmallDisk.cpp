#include "tests/unzip/SmallDisk.h"

// A Windows program cannot mount a file system; under wine the drives are
// folders of the Linux side.

namespace testing_support {

SmallDisk::SmallDisk(const std::string& dir) : dir_(dir) {}

SmallDisk::~SmallDisk() = default;

unsigned long long SmallDisk::FreeBlocks() const {
    return 0;
}

void SmallDisk::FillUp(const std::string&) const {}

}  // namespace testing_support
