// Text conversions between wide text and the narrow code sets the updater uses.
// Every call converts with a descriptor of its own, so threads convert at once.
#pragma once
#include <string>

namespace platform {

enum class Codeset {
    Ansi,   // the user's locale code set; UTF-8 where the locale is plain ASCII
    Cp936,  // GBK
    Utf8,
    Native,  // what paths are written in for the file calls of this layer: the
             // ANSI code set on POSIX (paths are bytes there); UTF-8 on Windows,
             // whose file calls take wide paths, so that no path loses a character
};

// What a conversion does with input that the other side cannot carry.
enum class Unmappable {
    Fail,        // the whole conversion fails, with empty output
    Escape,      // narrow to wide only: a byte not valid in the code set becomes
                 // U+DC80..U+DCFF (0x80..0xFF), so paths and arguments keep their bytes
    Substitute,  // a default character stands in: '?' in narrow text, U+FFFD in wide
};

// Sets the process-wide character-type locale from the environment. Called once
// at start-up, before any other thread exists; never per conversion.
void InitProcessLocale();

// The iconv name behind a code set.
[[nodiscard]] const char* CodesetName(Codeset cs);

// Both return false, with empty output, when the input holds a sequence or a
// character the target cannot carry and how is Fail. An empty input converts to
// empty output. FromWide always gives an escaped byte (U+DC80..U+DCFF) back as
// that byte, whatever how says: no code set has a character there.
[[nodiscard]] bool ToWide(const std::string& in, Codeset cs, std::wstring& out,
                          Unmappable how = Unmappable::Fail);
[[nodiscard]] bool FromWide(const std::wstring& in, Codeset cs, std::string& out,
                            Unmappable how = Unmappable::Fail);

}  // namespace platform
