// Calls the test hook of ExtractZipHook.h, if one is set.
#pragma once
#include <string>

namespace unzip {

// True when the step may go on (no hook, or the hook returned 0).
bool StepAllowed(const std::string& step);

}  // namespace unzip
