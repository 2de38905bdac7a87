// Text conversions between wide text and the narrow code sets the updater uses.
// Every call converts with a descriptor of its own, so threads convert at once.
#pragma once
#include <string>

namespace platform {

enum class Codeset {
    Ansi,   // the user's locale code set; UTF-8 where the locale is plain ASCII
    Cp936,  // GBK
    Utf8,
};

// Sets the process-wide character-type locale from the environment. Called once
// at start-up, before any other thread exists; never per conversion.
void InitProcessLocale();

// The iconv name behind a code set.
const char* CodesetName(Codeset cs);

// Both return false, with empty output, when the input holds a sequence or a
// character the target cannot carry. An empty input converts to empty output.
bool ToWide(const std::string& in, Codeset cs, std::wstring& out);
bool FromWide(const std::wstring& in, Codeset cs, std::string& out);

}  // namespace platform
