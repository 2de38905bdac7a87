// A seam for tests of the extraction: a function called at each step of an
// install, which can pause there (to be killed) or make the step fail.
#pragma once
#include "unzip/ExtractZip.h"

extern "C" {

// step is "staged:<path>" after each file is staged, "journal" once the move
// plan is on disk, "moved:<path>" after each file is in place, "committed" once
// the install is complete, and "restored:<path>" after each file a rollback put
// back. A non-zero return makes that step fail ("committed" excepted).
typedef int (*ExtractZipStepHook)(const char* step, void* context);

// Sets the process-wide hook; null removes it.
EXTRACT_ZIP_API void ExtractZipSetStepHook(ExtractZipStepHook hook, void* context);
}
