#include "unzip/EntryWriter.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "unzip/ExtractZip.h"
#include "unzip/FailureNote.h"
#include "unzip/FileOps.h"

namespace unzip {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

int OpenFailure(zip_t* archive) {
    switch (zip_error_code_zip(zip_get_error(archive))) {
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return EXTRACT_ZIP_UNSUPPORTED_ENTRY;
        default:
            return EXTRACT_ZIP_CORRUPT_ENTRY;
    }
}

// Copies the entry's bytes to fd; the result code of the copy. The buffer is
// no larger than the entry needs (its size and the one byte beyond): most
// entries are small, and a full buffer made and cleared for each of them made
// a package of many small files slow to install.
int Copy(zip_file_t* in, const PlannedFile& file, NewFile& out) {
    std::vector<char> buffer(file.size < kBufferSize ? static_cast<size_t>(file.size) + 1
                                                     : kBufferSize);
    zip_uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        // Asking for one byte beyond the declared size is how an entry that holds
        // more than it claims (the library does not stop it) is caught without
        // writing that byte.
        zip_uint64_t want = std::min<zip_uint64_t>(buffer.size(), file.size - total + 1);
        zip_int64_t n = zip_fread(in, buffer.data(), want);
        if (n < 0)
            return EXTRACT_ZIP_CORRUPT_ENTRY;
        if (n == 0)
            break;
        total += static_cast<zip_uint64_t>(n);
        if (total > file.size)
            return EXTRACT_ZIP_CORRUPT_ENTRY;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
        if (!out.Write(buffer.data(), static_cast<size_t>(n)))
            return EXTRACT_ZIP_WRITE_FAILED;
    }
    if (total != file.size)
        return EXTRACT_ZIP_CORRUPT_ENTRY;
    if (file.crcKnown && static_cast<zip_uint32_t>(crc) != file.crc)
        return EXTRACT_ZIP_CORRUPT_ENTRY;
    return EXTRACT_ZIP_OK;
}

}  // namespace

int WriteEntry(zip_t* archive, const PlannedFile& file, const std::string& target,
               const std::string& replaced) {
    zip_file_t* in = zip_fopen_index(archive, file.index, 0);
    if (!in)
        return OpenFailure(archive);
    // The umask shapes the modes as it would for any file the user makes; only
    // the execute bits come from the package, and an entry without a Unix mode
    // is an ordinary data file.
    const unsigned mode = !file.unixMode ? 0644 : file.executable ? 0777 : 0666;
    NewFile out;
    if (!out.Create(target, mode)) {
        zip_fclose(in);
        return EXTRACT_ZIP_WRITE_FAILED;
    }
    int result = Copy(in, file, out);
    if (result == EXTRACT_ZIP_OK && !out.KeepReplacedMode(file.unixMode, replaced))
        result = EXTRACT_ZIP_WRITE_FAILED;
    if (zip_fclose(in) != 0 && result == EXTRACT_ZIP_OK)
        result = EXTRACT_ZIP_CORRUPT_ENTRY;
    if (!out.SyncAndClose() && result == EXTRACT_ZIP_OK)
        result = EXTRACT_ZIP_WRITE_FAILED;
    if (result != EXTRACT_ZIP_OK)
        RemoveOneFile(target);
    return result;
}

}  // namespace unzip
