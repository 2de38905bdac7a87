// The running executable's folder, with its trailing separator, as wide text.
#pragma once
#include <string>

// Empty when the executable's path cannot be read or holds no separator.
std::wstring GetExeDir();
