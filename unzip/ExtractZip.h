// Installs a zip package's tree into a folder, exported with C linkage.
#pragma once
#include <wchar.h>

extern "C" {
// Returns 0 on success and a non-zero code naming the failure.
int ExtractZipToDir(const wchar_t* zipPath, const wchar_t* folder, int flags);
}
