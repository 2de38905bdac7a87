/*
 * Reads whole entries from a zip archive that stays in the caller's memory. Open puts a libzip
 * source over the bytes and keeps the archive handle, which each Read uses to find, size and
 * unpack one entry. A second Open drops the earlier archive first, even if the new one then fails.
 */
#include "dui/ResourceArchive.h"

#include <zip.h>

#include "dui/DuiLog.h"

namespace dui {

namespace {

// No skin entry comes near this; a bigger one is a damaged size field.
constexpr zip_uint64_t kMaxEntrySize = 64u << 20;

}  // namespace

ResourceArchive::~ResourceArchive() {
    if (archive_)
        zip_discard(archive_);
}

bool ResourceArchive::Open(const void* data, size_t size) {
    if (archive_) {
        zip_discard(archive_);
        archive_ = nullptr;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    if (!source) {
        DUI_LOG_E("skin archive: %s", zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) {
        DUI_LOG_E("skin archive cannot be opened: %s", zip_error_strerror(&error));
        // An opened archive takes over the source, so it is freed here only when opening failed.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive_ != nullptr;
}

bool ResourceArchive::Read(const std::string& name, std::string& out) const {
    out.clear();
    if (!archive_)
        return false;
    zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > kMaxEntrySize) {
        DUI_LOG_E("skin archive entry %s has no usable size", name.c_str());
        return false;
    }
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) {
        DUI_LOG_E("skin archive entry %s cannot be opened", name.c_str());
        return false;
    }
    // Unpacked into a local string, so that out stays empty if the entry turns out damaged
    // halfway.
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_uint64_t done = 0;
    bool ok = true;
    while (done < st.size) {
        zip_int64_t n = zip_fread(file, &data[done], st.size - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<zip_uint64_t>(n);
    }
    // The CRC is checked only when the entry was read to its end, so read once more.
    char extra;
    // Anything but 0 fails the entry: a negative result is a read or CRC error, and 1 means more
    // data than the stated size.
    if (ok && zip_fread(file, &extra, 1) != 0)
        ok = false;
    zip_fclose(file);
    if (!ok) {
        DUI_LOG_E("skin archive entry %s is damaged", name.c_str());
        return false;
    }
    out.swap(data);
    return true;
}

}  // namespace dui
