// Finding a running program by the file name of its executable.
#pragma once
#include <cstdint>
#include <string>

// The id of the first process, in the order the process list gives them, whose
// executable file name matches name, or 0 when none does or the list cannot be
// read. The match is over the whole file name, letters a to z regardless of
// case; a name with a folder, an empty name or a byte above 127 matches nothing.
uint32_t FindProcess_ByName(const std::string& name);

// The matching rule on its own, for tests.
bool ProcessNameMatches(const std::wstring& exeName, const std::string& name);
