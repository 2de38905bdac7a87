#include "platform/Resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Function-local so that registration from other static initialisers is safe.
std::map<std::pair<std::string, int>, ResourceBlob>& Table() {
    static std::map<std::pair<std::string, int>, ResourceBlob> table;
    return table;
}

std::mutex& TableLock() {
    static std::mutex m;
    return m;
}

}  // namespace

void RegisterResource(const char* type, int id, const unsigned char* data, size_t size) {
    std::lock_guard<std::mutex> lock(TableLock());
    Table()[{type, id}] = ResourceBlob{data, size};
}

bool FindResource(const std::string& type, int id, ResourceBlob& out) {
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = Table().find({type, id});
    if (it == Table().end())
        return false;
    out = it->second;
    return true;
}

const ResourceModule* ThisModule() {
    // Each module that links this library has its own copy of this object, and
    // its find points at that module's own table.
    static const ResourceModule module{&FindResource};
    return &module;
}

bool FindModuleResource(const void* module, const std::string& type, int id, ResourceBlob& out) {
    if (!module)
        return FindResource(type, id, out);
    return static_cast<const ResourceModule*>(module)->find(type, id, out);
}

}  // namespace platform
