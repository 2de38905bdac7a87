#include "dui/SkinSource.h"

#include <cairo.h>

#include <cstring>
#include <map>
#include <memory>

#include "dui/DuiLog.h"
#include "dui/PaintManager.h"
#include "dui/ResourceArchive.h"
#include "dui/Utf8.h"
#include "platform/Resources.h"

namespace dui {

namespace {

struct Source {
    ~Source() {
        for (auto& entry : images) {
            if (entry.second)
                cairo_surface_destroy(entry.second);
        }
    }
    bool tried = false;
    std::unique_ptr<ResourceArchive> archive;
    std::map<std::wstring, cairo_surface_t*> images;
};

Source& State() {
    static Source s;
    return s;
}

ResourceArchive* Archive() {
    Source& s = State();
    if (s.tried)
        return s.archive.get();
    s.tried = true;
    const void* data = nullptr;
    size_t size = 0;
    if (CPaintManagerUI::GetResourceZipMemory(data, size)) {
        // handed over in memory
    } else if (CPaintManagerUI::GetResourceZipId() != 0) {
        platform::ResourceBlob blob;
        if (!platform::FindModuleResource(CPaintManagerUI::GetInstance(), "ZIPRES",
                                          CPaintManagerUI::GetResourceZipId(), blob)) {
            DUI_LOG_E("skin archive: no resource ZIPRES %d", CPaintManagerUI::GetResourceZipId());
            return nullptr;
        }
        data = blob.data;
        size = blob.size;
    } else {
        return nullptr;
    }
    auto archive = std::make_unique<ResourceArchive>();
    if (!archive->Open(data, size))
        return nullptr;
    s.archive = std::move(archive);
    return s.archive.get();
}

bool ReadDiskFile(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        if (out.size() > (64u << 20))
            break;
    }
    std::fclose(f);
    return true;
}

cairo_status_t ReadFromString(void* closure, unsigned char* data, unsigned int length) {
    auto* cursor = static_cast<std::pair<const std::string*, size_t>*>(closure);
    const std::string& s = *cursor->first;
    if (s.size() - cursor->second < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, s.data() + cursor->second, length);
    cursor->second += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool ReadSkinFile(const std::wstring& name, std::string& out) {
    out.clear();
    // Archive entries and file names never climb out of the skin.
    if (name.empty() || name.find(L"..") != std::wstring::npos || name[0] == L'/')
        return false;
    const std::string narrow = WideToUtf8(name);
    if (CPaintManagerUI::GetResourceZipId() != 0 || State().archive ||
        CPaintManagerUI::HasResourceZipMemory()) {
        ResourceArchive* archive = Archive();
        return archive && archive->Read(narrow, out);
    }
    std::string folder = WideToUtf8(CPaintManagerUI::GetResourcePath().str());
    return ReadDiskFile(folder + narrow, out);
}

cairo_surface_t* GetSkinImage(const std::wstring& name) {
    Source& s = State();
    auto it = s.images.find(name);
    if (it != s.images.end())
        return it->second;
    cairo_surface_t* surface = nullptr;
    std::string bytes;
    if (!ReadSkinFile(name, bytes)) {
        DUI_LOG_E("skin image missing: %s", WideToUtf8(name).c_str());
    } else {
        std::pair<const std::string*, size_t> cursor(&bytes, 0);
        surface = cairo_image_surface_create_from_png_stream(&ReadFromString, &cursor);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            DUI_LOG_E("skin image is not a usable PNG: %s", WideToUtf8(name).c_str());
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    s.images[name] = surface;
    return surface;
}

void ResetSkinSource() {
    Source& s = State();
    for (auto& entry : s.images) {
        if (entry.second)
            cairo_surface_destroy(entry.second);
    }
    s.images.clear();
    s.archive.reset();
    s.tried = false;
}

}  // namespace dui
