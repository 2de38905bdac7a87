// What the current extraction failed at, in words for the install step's log:
// the path and the system's reason, kept per thread until the next extraction
// on that thread begins.
#pragma once
#include <string>

namespace unzip {

// Notes that the call on path failed with the system error number error
// (errno, read by the caller right after the failing call). The first note of
// an extraction stands: later failures are consequences of it.
void NoteFailure(const std::string& path, int error);
void ClearFailure();
// "<path>: <reason>", or empty when nothing was noted.
const std::string& FailureText();

}  // namespace unzip
