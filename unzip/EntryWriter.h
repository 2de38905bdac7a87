// Writes one entry's data into a new staged file, never more than the entry
// declares, and accepts it only when its size and CRC are right.
#pragma once
#include <zip.h>

#include <string>

#include "unzip/PackagePlan.h"

namespace unzip {

// Creates target (which must not exist), fills and syncs it. Returns
// EXTRACT_ZIP_OK, EXTRACT_ZIP_CORRUPT_ENTRY, EXTRACT_ZIP_UNSUPPORTED_ENTRY or
// EXTRACT_ZIP_WRITE_FAILED; a failed target is removed. replaced is the file
// that target will take the place of, whose mode the new one keeps.
int WriteEntry(zip_t* archive, const PlannedFile& file, const std::string& target,
               const std::string& replaced);

}  // namespace unzip
