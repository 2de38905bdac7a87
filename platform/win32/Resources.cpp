#include "platform/Resources.h"

#include <windows.h>
// The system's header maps this name to its own call; ours is meant here.
#undef FindResource

#include <map>
#include <mutex>
#include <utility>

// The module's own resources, compiled in from its resource script and found
// by type name and numeric id; blobs registered at start-up (as the POSIX
// build links them in) are looked up first.

namespace platform {

namespace {

std::map<std::pair<std::string, int>, ResourceBlob>& Table() {
    static std::map<std::pair<std::string, int>, ResourceBlob> table;
    return table;
}

std::mutex& TableLock() {
    static std::mutex m;
    return m;
}

// The module that holds this code: the executable, or the library that this
// copy of the layer is linked into.
HMODULE OwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

bool FromModule(HMODULE module, const std::string& type, int id, ResourceBlob& out) {
    // An icon's entry is its group (the directory of its sizes).
    LPCWSTR kind = MAKEINTRESOURCEW(14);  // RT_GROUP_ICON
    std::wstring name;
    if (type != "ICON") {
        name.assign(type.begin(), type.end());
        kind = name.c_str();
    }
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), kind);
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    out.data = static_cast<const unsigned char*>(data);
    out.size = SizeofResource(module, found);
    return true;
}

}  // namespace

void RegisterResource(const char* type, int id, const unsigned char* data, size_t size) {
    std::lock_guard<std::mutex> lock(TableLock());
    Table()[{type, id}] = ResourceBlob{data, size};
}

bool FindResource(const std::string& type, int id, ResourceBlob& out) {
    {
        std::lock_guard<std::mutex> lock(TableLock());
        auto it = Table().find({type, id});
        if (it != Table().end()) {
            out = it->second;
            return true;
        }
    }
    return FromModule(OwnModule(), type, id, out);
}

const ResourceModule* ThisModule() {
    static const ResourceModule module{&FindResource};
    return &module;
}

bool FindModuleResource(const void* module, const std::string& type, int id, ResourceBlob& out) {
    if (!module)
        return FindResource(type, id, out);
    return static_cast<const ResourceModule*>(module)->find(type, id, out);
}

}  // namespace platform
