// A small file system (2 MB) mounted on a folder for the life of the object,
// for extractions that must run out of space. Only where the tests may mount
// one (as root on Linux); elsewhere it is never mounted.
#pragma once
#include <string>

namespace testing_support {

class SmallDisk {
  public:
    explicit SmallDisk(const std::string& dir);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    unsigned long long FreeBlocks() const;
    // Writes a file at path until the disk is full, as another program
    // writing at the same time would.
    void FillUp(const std::string& path) const;

  private:
    std::string dir_;
    bool mounted_ = false;
};

}  // namespace testing_support
