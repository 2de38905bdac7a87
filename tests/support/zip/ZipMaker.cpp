/*
 * Writes small archives through libzip and then damages them by editing their bytes. An archive is
 * first built and closed; the patching functions read the finished file whole, find an entry
 * through the central directory, change bytes in place and write the file back. They work on the
 * raw format because a library would keep sizes and data consistent.
 */
#include "tests/support/zip/ZipMaker.h"

#include <zip.h>

#include "tests/support/Sandbox.h"

namespace testing_support {

bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_flags_t enc = e.encoding == ZipEntry::Name::Utf8  ? ZIP_FL_ENC_UTF_8
                          : e.encoding == ZipEntry::Name::Raw ? ZIP_FL_ENC_CP437
                                                              : ZIP_FL_ENC_GUESS;
        zip_int64_t idx;
        if (e.folder) {
            idx = zip_dir_add(za, e.name.c_str(), enc);
        } else {
            // The final 0 leaves the buffer with the caller: libzip reads e.data only at
            // zip_close, so entries must stay alive and unchanged until then.
            zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
            idx = src ? zip_file_add(za, e.name.c_str(), src, enc) : -1;
            // A successful add takes over the source; after a failed one it is still ours to free.
            if (idx < 0 && src)
                zip_source_free(src);
        }
        if (idx < 0) {
            ok = false;
            break;
        }
        // The Unix mode sits in the upper 16 bits of the attributes: 0100644 is 0x81a4, stored as
        // 0x81a40000.
        if (e.unixMode != 0 &&
            zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, e.unixMode << 16) != 0)
            ok = false;
        if (!e.folder &&
            zip_set_file_compression(za, idx, e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0)
            ok = false;
        if (e.encrypt && zip_file_set_encryption(za, idx, ZIP_EM_AES_256, "secret") != 0)
            ok = false;
    }
    if (!ok) {
        // Drops all pending changes, so a half-built archive is not written.
        zip_discard(za);
        return false;
    }
    return zip_close(za) == 0;
}

namespace {

// Reads a little-endian number of up to 4 bytes, starting from the highest: 50 4b 05 06 gives
// 0x06054b50. The caller checks the range.
uint32_t Le(const std::string& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

void Put32(std::string& d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Offsets of the named entry's central and local headers in an archive without
// a trailing comment; false when not found.
bool FindEntry(const std::string& d, const std::string& name, size_t& central, size_t& local) {
    if (d.size() < 22)
        return false;
    // The end record is 22 bytes long without a comment, so it must start exactly here.
    size_t eocd = d.size() - 22;
    if (Le(d, eocd, 4) != 0x06054b50)
        return false;
    uint32_t count = Le(d, eocd + 10, 2);
    size_t p = Le(d, eocd + 16, 4);
    for (uint32_t i = 0; i < count && p + 46 <= d.size(); ++i) {
        if (Le(d, p, 4) != 0x02014b50)
            return false;
        uint32_t nameLen = Le(d, p + 28, 2);
        // compare stops at the end of d, so the length test also rejects a name that is cut off
        // there.
        if (d.compare(p + 46, nameLen, name) == 0 && nameLen == name.size()) {
            central = p;
            local = Le(d, p + 42, 4);
            return true;
        }
        // A central header is 46 fixed bytes, then name, extra field and comment, each of variable
        // length.
        p += 46 + nameLen + Le(d, p + 30, 2) + Le(d, p + 32, 2);
    }
    return false;
}

}  // namespace

bool PatchDeclaredSize(const std::string& path, const std::string& entryName, uint32_t size) {
    std::string d = ReadFile(path);
    size_t central = 0;
    size_t local = 0;
    if (!FindEntry(d, entryName, central, local))
        return false;
    // Both headers must tell the same false size, or a reader could notice the mismatch between
    // them instead. The lengths stay the same, so no offset moves.
    Put32(d, central + 24, size);
    Put32(d, local + 22, size);
    return WriteFile(path, d);
}

bool FlipDataByte(const std::string& path, const std::string& entryName, size_t offset) {
    std::string d = ReadFile(path);
    size_t central = 0;
    size_t local = 0;
    if (!FindEntry(d, entryName, central, local))
        return false;
    // The lengths come from the local header, since its extra field may differ in size from the
    // central one.
    size_t data = local + 30 + Le(d, local + 26, 2) + Le(d, local + 28, 2);
    if (data + offset >= d.size())
        return false;
    // XOR with a value other than zero changes the byte whatever it was; a second flip at the same
    // offset restores it.
    d[data + offset] = static_cast<char>(d[data + offset] ^ 0x5a);
    return WriteFile(path, d);
}

}  // namespace testing_support
