// Builds small zip archives for the extraction tests, with the means to make
// them hostile: raw name bytes with or without the UTF-8 flag, Unix types and
// modes, encryption, and patches to declared sizes and stored data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
    enum class Name { Guess, Utf8, Raw };  // Raw: stored as given, UTF-8 flag clear

    std::string name;
    std::string data;
    bool folder = false;
    bool store = false;           // stored instead of deflated
    uint32_t unixMode = 0100644;  // type and permission bits; 0 leaves the library's default
    Name encoding = Name::Guess;
    bool encrypt = false;

    static ZipEntry File(std::string name, std::string data, uint32_t mode = 0100644) {
        ZipEntry e;
        e.name = std::move(name);
        e.data = std::move(data);
        e.unixMode = mode;
        return e;
    }
    static ZipEntry Folder(std::string name) {
        ZipEntry e;
        e.name = std::move(name);
        e.folder = true;
        e.unixMode = 040755;
        return e;
    }
};

bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Rewrites the uncompressed size that the local and central headers of the named
// entry declare.
bool PatchDeclaredSize(const std::string& path, const std::string& entryName, uint32_t size);

// Flips one byte of the named entry's stored data, at the given offset into it.
bool FlipDataByte(const std::string& path, const std::string& entryName, size_t offset);

}  // namespace testing_support
