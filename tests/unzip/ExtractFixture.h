// Helpers shared by the extraction tests: calling ExtractZipToDir with native
// paths, and a snapshot of a folder tree to compare before and after.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tests/support/zip/ZipMaker.h"

namespace testing_support {

// ExtractZipToDir on native paths (converted to wide text for the call).
int Extract(const std::string& zip, const std::string& folder);

// Every entry below root, by relative path: "D" for a folder, "L:<target>" for a
// link, FileState for a file.
std::map<std::string, std::string> Snapshot(const std::string& root);

// A file as Snapshot shows it: "F<mode>:<content>" with its permission bits
// in octal, or "F:<content>" where files have none (Windows).
std::string FileState(unsigned mode, const std::string& content);

// A folder filled with the same small "old version" in every test (with the
// umask at 022, which the tests set).
void WriteOldVersion(const std::string& root);

// A package that replaces three of the old files, adds a file in a new folder
// and an empty folder; the files move into place in this order.
std::vector<ZipEntry> NewVersion();

// What the old version's folder holds once NewVersion is installed.
std::map<std::string, std::string> NewSnapshot();

}  // namespace testing_support
