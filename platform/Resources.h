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
[[nodiscard]] bool FindResource(const std::string& type, int id, ResourceBlob& out);

// A module's resources, as its instance handle names them: a library that is
// handed this reads the resources of the module that made it, not its own.
struct ResourceModule {
    bool (*find)(const std::string& type, int id, ResourceBlob& out);
};
// The resources of the module whose code calls this.
[[nodiscard]] const ResourceModule* ThisModule();
// Looks a blob up in the module, or in the caller's own when module is null.
[[nodiscard]] bool FindModuleResource(const void* module, const std::string& type, int id,
                                      ResourceBlob& out);

}  // namespace platform
