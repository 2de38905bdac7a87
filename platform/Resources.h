// The executable's resources: blobs linked in at build time (see
// cmake/Resources.cmake) and looked up by type and numeric id.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

struct ResourceBlob {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Called by the generated registration code before main runs.
void RegisterResource(const char* type, int id, const unsigned char* data, size_t size);

// False when no blob of that type and id is linked in.
bool FindResource(const std::string& type, int id, ResourceBlob& out);

}  // namespace platform
