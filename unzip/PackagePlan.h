// Reads a package's central directory into a checked plan: each entry's safe
// path, kind, declared size, CRC and execute bit, before a byte is written.
#pragma once
#include <zip.h>

#include <string>
#include <vector>

namespace unzip {

struct PlannedFile {
    zip_uint64_t index = 0;
    std::string path;  // relative to the install folder, native bytes
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    bool crcKnown = false;
    bool executable = false;
    // Whether the entry carries a Unix mode at all (packages made on Windows
    // carry MS-DOS attributes only, which say nothing of execute bits).
    bool unixMode = false;
};

struct PackagePlan {
    std::vector<PlannedFile> files;    // in archive order
    std::vector<std::string> folders;  // every folder the files need, parents first
};

// Returns EXTRACT_ZIP_OK or the code of the first entry that makes the whole
// archive unacceptable.
int BuildPlan(zip_t* archive, PackagePlan& plan);

}  // namespace unzip
