// The files of a version's folder as the package will hold them: every entry
// with its name inside the package, what to read it from and its mode, links
// inside the folder resolved, anything that leads outside it refused.
#pragma once
#include <string>
#include <vector>

namespace pack {

struct PackEntry {
    std::string name;    // inside the package, '/'-separated; a folder ends in '/'
    std::string source;  // the file to read (empty for a folder)
    unsigned mode = 0;   // permission bits, without setuid, setgid and sticky
    long long size = 0;
    long long mtime = 0;
};

struct PackTree {
    std::vector<PackEntry> entries;  // sorted by name, folders before their contents
    std::vector<std::string> warnings;
};

// Walks root; names are prefix + the path below root. False, with error set,
// when root is no folder, a link leads outside it or nowhere, links form a
// loop, an entry is no plain file or folder, or a name is not UTF-8 (the
// install reads other names in another code page).
bool ReadTree(const std::string& root, const std::string& prefix, PackTree& out,
              std::string& error);

}  // namespace pack
