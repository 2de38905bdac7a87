/*
 * Finds the bytes of skin files and keeps the images decoded from them, for the whole process. The
 * setters choose one source, a folder, an archive resource or an archive in memory, and drop what
 * was loaded from the previous one. ReadFile takes a name to that source, opening the archive at
 * the first need, and Image adds PNG decoding and a cache on top.
 */
#include "dui/SkinSource.h"

#include <cstdio>

#include "dui/CanvasBackend.h"
#include "dui/DuiLog.h"
#include "dui/ResourceArchive.h"
#include "dui/Utf8.h"
#if !defined(_WIN32)
#include "platform/Resources.h"
#endif

namespace dui {

namespace {

#if defined(_WIN32)
constexpr wchar_t kSeparator = L'\\';
#else
constexpr wchar_t kSeparator = L'/';
#endif

bool ReadDiskFile(const std::wstring& path, std::string& out) {
#if defined(_WIN32)
    FILE* f = _wfopen(path.c_str(), L"rb");
#else
    FILE* f = std::fopen(WideToUtf8(path).c_str(), "rb");
#endif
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

}  // namespace

SkinSource& SkinSource::Get() {
    static SkinSource source;
    return source;
}

SkinSource::SkinSource() = default;
SkinSource::~SkinSource() = default;

void SkinSource::SetResourcePath(const std::wstring& path) {
    resourcePath_ = path;
    if (!resourcePath_.empty() && resourcePath_.back() != kSeparator)
        resourcePath_ += kSeparator;
    Reset();
}

// Setting the same id again keeps the loaded images. While an archive in memory is in use the id
// is 0, so the test on zipData_ lets a call with 0 still switch away from it.
void SkinSource::SetResourceZip(int resourceId) {
    if (resourceId == zipId_ && !zipData_)
        return;
    zipId_ = resourceId;
    zipData_ = nullptr;
    zipSize_ = 0;
    Reset();
}

void SkinSource::SetResourceZip(const void* data, size_t size) {
    zipId_ = 0;
    zipData_ = data;
    zipSize_ = size;
    Reset();
}

bool SkinSource::ResourceZipMemory(const void*& data, size_t& size) const {
    if (!zipData_)
        return false;
    data = zipData_;
    size = zipSize_;
    return true;
}

bool SkinSource::FindArchiveResource(const void*& data, size_t& size) const {
#if defined(_WIN32)
    // The module's own resource section (the resource script's ZIPRES entry).
    HMODULE module = instance_ ? instance_ : GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(zipId_), L"ZIPRES");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    data = loaded ? LockResource(loaded) : nullptr;
    size = data ? SizeofResource(module, found) : 0;
    return data != nullptr;
#else
    platform::ResourceBlob blob;
    if (!platform::FindModuleResource(instance_, "ZIPRES", zipId_, blob))
        return false;
    data = blob.data;
    size = blob.size;
    return true;
#endif
}

// Destroys the cached images, so pointers handed out by Image end here and must not be kept across
// a change of source. Clearing triedArchive_ lets the next read open the new archive.
void SkinSource::Reset() {
    images_.clear();
    archive_.reset();
    triedArchive_ = false;
}

ResourceArchive* SkinSource::Archive() {
    if (triedArchive_)
        return archive_.get();
    // Set before the attempt, so that a failed archive is logged once and then stays null until
    // Reset, instead of being opened again for every file.
    triedArchive_ = true;
    const void* data = zipData_;
    size_t size = zipSize_;
    if (data) {
        // handed over in memory
    } else if (zipId_ != 0) {
        if (!FindArchiveResource(data, size)) {
            DUI_LOG_E("skin archive: no resource ZIPRES %d", zipId_);
            return nullptr;
        }
    } else {
        return nullptr;
    }
    auto archive = std::make_unique<ResourceArchive>();
    if (!archive->Open(data, size))
        return nullptr;
    archive_ = std::move(archive);
    return archive_.get();
}

// Names are relative to the skin. Two dots are refused anywhere in the name, so "bar..old.png" is
// not found either, and out is empty after a refusal.
bool SkinSource::ReadFile(const std::wstring& name, std::string& out) {
    out.clear();
    // Archive entries and file names never climb out of the skin.
    if (name.empty() || name.find(L"..") != std::wstring::npos || name[0] == L'/' ||
        name[0] == kSeparator)
        return false;
#if defined(_WIN32)
    // Nor name a drive.
    if (name.find(L':') != std::wstring::npos)
        return false;
#endif
    const std::string narrow = WideToUtf8(name);
    // Once an archive is chosen, the folder is not tried, neither for a missing entry nor when the
    // archive cannot be opened.
    if (zipId_ != 0 || archive_ || zipData_) {
        ResourceArchive* archive = Archive();
        return archive && archive->Read(narrow, out);
    }
    return ReadDiskFile(resourcePath_ + name, out);
}

// False when files come from the folder. Otherwise it may open the archive itself, as the first
// read would.
bool SkinSource::ArchiveUnreadable() {
    return (zipId_ != 0 || zipData_ || archive_) && !Archive();
}

// A failure is cached too, as a null image: later calls for that name return null without reading
// or logging again, until Reset.
const CanvasImage* SkinSource::Image(const std::wstring& name) {
    auto it = images_.find(name);
    if (it != images_.end())
        return it->second.get();
    std::unique_ptr<CanvasImage> image;
    std::string bytes;
    if (!ReadFile(name, bytes)) {
        DUI_LOG_E("skin image missing: %s", WideToUtf8(name).c_str());
    } else {
        image = DecodePng(bytes);
        if (!image)
            DUI_LOG_E("skin image is not a usable PNG: %s", WideToUtf8(name).c_str());
    }
    // Taken before the move, which leaves image empty; the picture itself stays at the same
    // address, now owned by the map.
    const CanvasImage* result = image.get();
    images_[name] = std::move(image);
    return result;
}

}  // namespace dui
