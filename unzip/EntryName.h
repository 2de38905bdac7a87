// Turns a zip entry's raw name into a safe path relative to the install folder:
// decoded from UTF-8 or code page 936, split on both separators, and refused
// when it could land outside the folder.
#pragma once
#include <string>

namespace unzip {

// The folder, inside the install folder, where a package is staged. Entries may
// not use this name: it belongs to the extraction.
extern const char kStagingName[];

enum class NameResult {
    Ok,
    Unsafe,       // "..", absolute, a drive letter, the staging name, nothing left, or
                  // one that Windows would take elsewhere: a ':' stream, a device name
                  // (CON, NUL, COM1, ...), a trailing dot or blank
    Undecodable,  // not valid in its code set, not writable in the native one, a
                  // character Windows refuses (< > " | ? * controls), over 255 units
};

struct EntryPath {
    std::string path;     // native bytes, components joined by '/'; empty only for a
                          // folder entry that names the install folder itself
    bool folder = false;  // the name ended in a separator
};

// raw: the name's bytes as stored; utf8: the entry says its name is UTF-8 (else
// it is code page 936). Both '/' and '\' separate components, as they do where
// packages are made; empty and "." components are dropped.
NameResult ParseEntryName(const std::string& raw, bool utf8, EntryPath& out);

}  // namespace unzip
