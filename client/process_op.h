// Finding a running program by the file name of its executable.
#pragma once
#include <cstdint>
#include <string>

// The id of the first process, in the order the process list gives them, whose
// executable file name matches name, or 0 when none does or the list cannot be
// read. The match is over the whole file name, letters a to z regardless of
// case; a name with a folder, an empty name or a byte above 127 matches nothing.
// A process of another user counts only when its executable is seen to lie in
// installFolder: any user can start a program under any name, and one that is
// not ours to stop must not hold up our install. Each one passed over is
// logged once per process.
uint32_t FindProcess_ByName(const std::string& name, const std::wstring& installFolder);

// The matching rule on its own, for tests.
bool ProcessNameMatches(const std::wstring& exeName, const std::string& name);
