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

// The same three for paths on their way to and from the platform's file calls,
// which take them in its native code set: the user's code set here too where
// paths are bytes (so these equal the three above), UTF-8 where the system's
// file calls are wide, so that a path outside the code set keeps every character.
std::wstring NativeToWide(const std::string& path);
std::string WideToNative(const std::wstring& path);
std::string WideToNativeOrDefault(const std::wstring& path);
