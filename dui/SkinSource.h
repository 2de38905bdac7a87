// The skin of the process: the module whose resources hold it, the resource
// folder, the zip archive (resource "ZIPRES" of an id, or one handed over in
// memory), and the images decoded from it, each read from the archive once.
// CPaintManagerUI's process-wide settings are kept here.
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "dui/DuiDefs.h"
#include "dui/Render.h"

namespace dui {

class ResourceArchive;

class SkinSource {
  public:
    static SkinSource& Get();

    void SetInstance(HINSTANCE instance) { instance_ = instance; }
    HINSTANCE Instance() const { return instance_; }
    // The folder skin files are read from when no archive is set.
    void SetResourcePath(const std::wstring& path);
    const std::wstring& ResourcePath() const { return resourcePath_; }
    // The archive in resource "ZIPRES" of this id; 0 reads the resource folder.
    void SetResourceZip(int resourceId);
    int ResourceZipId() const { return zipId_; }
    // An archive already in memory, kept by the caller while in use.
    void SetResourceZip(const void* data, size_t size);
    bool ResourceZipMemory(const void*& data, size_t& size) const;
    bool HasResourceZipMemory() const { return zipData_ != nullptr; }

    // The whole skin file of that name; false when it is missing or its name
    // would climb out of the skin.
    bool ReadFile(const std::wstring& name, std::string& out);
    // True when an archive is the skin's source and it cannot be read (no such
    // resource, or not a zip archive).
    bool ArchiveUnreadable();
    // Null (logged once per name) when the image is missing or not a PNG.
    const CanvasImage* Image(const std::wstring& name);

  private:
    SkinSource();
    ~SkinSource();
    ResourceArchive* Archive();
    // The bytes of resource "ZIPRES" zipId_ of the instance's module.
    bool FindArchiveResource(const void*& data, size_t& size) const;
    // Forgets the archive and the images; called when the source changes.
    void Reset();

    HINSTANCE instance_ = nullptr;
    std::wstring resourcePath_;
    int zipId_ = 0;
    const void* zipData_ = nullptr;
    size_t zipSize_ = 0;
    bool triedArchive_ = false;
    std::unique_ptr<ResourceArchive> archive_;
    std::map<std::wstring, std::unique_ptr<CanvasImage>> images_;
};

}  // namespace dui
