// Wide text to and from narrow text in the user's code set (the "ANSI" text of
// the updater: URLs, digests, parameters, configuration values, paths).
#pragma once
#include <string>

// Lossless for every byte string: a byte that is not valid in the code set
// travels as U+DC80..U+DCFF and comes back as the same byte, so a path or an
// argument keeps its exact bytes. Both stop at the first terminator of the
// result. WideToNarrow gives empty text for a character the code set lacks.
std::wstring NarrowToWide(const std::string& text);
std::string WideToNarrow(const std::wstring& text);

// WideToNarrow as a conversion with a default character: a character that the
// code set lacks becomes '?', and the rest of the value is kept.
std::string WideToNarrowOrDefault(const std::wstring& text);
