// The skin archive: a zip archive held in memory (the executable's resource),
// read entry by entry with libzip.
#pragma once
#include <cstddef>
#include <string>

struct zip;

namespace dui {

class ResourceArchive {
  public:
    ResourceArchive() = default;
    ~ResourceArchive();
    ResourceArchive(const ResourceArchive&) = delete;
    ResourceArchive& operator=(const ResourceArchive&) = delete;

    // The bytes must outlive the archive. False (logged) for a corrupt archive.
    bool Open(const void* data, size_t size);
    bool IsOpen() const { return archive_ != nullptr; }
    // The whole entry of that name; false when missing, damaged or too large.
    bool Read(const std::string& name, std::string& out) const;

  private:
    zip* archive_ = nullptr;
};

}  // namespace dui
