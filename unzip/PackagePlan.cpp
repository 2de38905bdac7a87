/*
 * Walks the archive's entries once and turns them into a list of files and a set of folders,
 * writing nothing to the disk. Each entry has its name parsed, then its kind settled from the name
 * and attributes; only files go on to the size, encryption and compression checks. The first
 * unacceptable entry ends the walk with its code. Clashes between file and folder names are looked
 * for after the walk, when both sets are full.
 */
#include "unzip/PackagePlan.h"

#include <set>

#include "unzip/EntryName.h"
#include "unzip/ExtractZip.h"
#include "unzip/FileOps.h"

namespace unzip {

namespace {

constexpr zip_uint32_t kTypeMask = 0170000;
constexpr zip_uint32_t kTypeFile = 0100000;
constexpr zip_uint32_t kTypeFolder = 0040000;
constexpr zip_uint32_t kDosFolder = 0x10;

// For "a/b/c" this inserts "a", "a/b" and "a/b/c"; the set absorbs repeats from entries that share
// parents.
void AddWithParents(const std::string& path, std::set<std::string>& folders) {
    for (size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1))
        folders.insert(path.substr(0, pos));
    folders.insert(path);
}

}  // namespace

int BuildPlan(zip_t* archive, PackagePlan& plan) {
    // Folders are filled in only at the very end, so after a failure code the plan may hold some
    // files and no folders.
    plan = PackagePlan();
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return EXTRACT_ZIP_OPEN_FAILED;
    std::set<std::string> files;
    std::set<std::string> folders;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (!rawName)
            return EXTRACT_ZIP_OPEN_FAILED;
        std::string raw = rawName;
        // The library offers no reading of the UTF-8 flag itself; its strict
        // reading converts a name from code page 437 unless the flag is set, so a
        // name that comes back unchanged was marked UTF-8 or is plain ASCII,
        // which decodes alike either way.
        const char* strict = zip_get_name(archive, i, ZIP_FL_ENC_STRICT);
        bool utf8 = strict && raw == strict;

        EntryPath entry;
        switch (ParseEntryName(raw, utf8, entry)) {
            case NameResult::Ok:
                break;
            case NameResult::Unsafe:
                return EXTRACT_ZIP_UNSAFE_NAME;
            case NameResult::Undecodable:
                return EXTRACT_ZIP_BAD_NAME;
        }

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) != 0)
            return EXTRACT_ZIP_OPEN_FAILED;
        bool folder = entry.folder;
        bool executable = false;
        bool unixMode = false;
        zip_uint32_t type = 0;
        if (opsys == ZIP_OPSYS_UNIX) {
            // The upper 16 bits hold the Unix mode: 0100755 gives type 0100000, a plain file, and
            // 0755 & 0111 is non-zero, so it is executable.
            zip_uint32_t mode = attributes >> 16;
            type = mode & kTypeMask;
            if (type != 0 && type != kTypeFile && type != kTypeFolder)
                return EXTRACT_ZIP_LINK_ENTRY;
            if (type == kTypeFolder)
                folder = true;
            executable = (mode & 0111) != 0;
            unixMode = true;
        }
        // Where no Unix type is given, the low byte holds the MS-DOS attributes.
        if (type == 0 && (attributes & kDosFolder))
            folder = true;

        if (folder) {
            // An empty path adds no folder to the plan.
            if (!entry.path.empty())
                AddWithParents(entry.path, folders);
            continue;
        }

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return EXTRACT_ZIP_OPEN_FAILED;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return EXTRACT_ZIP_UNSUPPORTED_ENTRY;
        if ((st.valid & ZIP_STAT_COMP_METHOD) &&
            !zip_compression_method_supported(st.comp_method, 0))
            return EXTRACT_ZIP_UNSUPPORTED_ENTRY;
        // Catches two file entries with the same parsed path, even where their raw names differ.
        if (!files.insert(entry.path).second)
            return EXTRACT_ZIP_DUPLICATE_NAME;
        std::string parent = ParentOf(entry.path);
        if (!parent.empty())
            AddWithParents(parent, folders);

        PlannedFile file;
        file.index = i;
        file.path = entry.path;
        file.size = st.size;
        file.crcKnown = (st.valid & ZIP_STAT_CRC) != 0;
        file.crc = st.crc;
        file.executable = executable;
        file.unixMode = unixMode;
        plan.files.push_back(file);
    }
    // This waits until the end because a later entry can make a folder of an earlier file's path:
    // "a" followed by "a/b" puts "a" in both sets.
    for (const std::string& f : files) {
        if (folders.count(f))
            return EXTRACT_ZIP_DUPLICATE_NAME;
    }
    // The set is sorted and a prefix sorts before anything longer, so "a" precedes "a/b" and
    // parents come first.
    plan.folders.assign(folders.begin(), folders.end());
    return EXTRACT_ZIP_OK;
}

}  // namespace unzip
