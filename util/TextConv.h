// Wide text to and from narrow text in the user's code set (the "ANSI" text of
// the updater: URLs, digests, parameters, configuration values, paths).
#pragma once
#include <string>

// Both give empty text for input the code set cannot carry, and stop at the
// first terminator of the result.
std::wstring NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::wstring& text);
