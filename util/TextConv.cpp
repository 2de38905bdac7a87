/*
 * Converts text through two helpers, FromWide and ToWide, which call the platform and cut the
 * result at its first terminator. The public functions differ just in the code set and in what an
 * unmappable character does. A failed conversion yields empty text, so a caller cannot tell it
 * from empty input.
 */
#include "util/TextConv.h"

#include "platform/Text.h"

namespace {

template <typename Text>
Text UpToTerminator(Text text) {
    // A value-initialised character is zero in either width, so one template serves both string
    // types; five characters with a zero at index 2 shrink to two.
    size_t nul = text.find(typename Text::value_type());
    if (nul != Text::npos)
        text.resize(nul);
    return text;
}

std::string FromWide(const std::wstring& text, platform::Codeset cs, platform::Unmappable how) {
    std::string out;
    if (!platform::FromWide(text, cs, out, how))
        return std::string();
    return UpToTerminator(std::move(out));
}

std::wstring ToWide(const std::string& text, platform::Codeset cs) {
    std::wstring out;
    if (!platform::ToWide(text, cs, out, platform::Unmappable::Escape))
        return std::wstring();
    return UpToTerminator(std::move(out));
}

}  // namespace

std::wstring NarrowToWide(const std::string& text) {
    return ToWide(text, platform::Codeset::Ansi);
}

std::string WideToNarrow(const std::wstring& text) {
    return FromWide(text, platform::Codeset::Ansi, platform::Unmappable::Fail);
}

std::string WideToNarrowOrDefault(const std::wstring& text) {
    return FromWide(text, platform::Codeset::Ansi, platform::Unmappable::Substitute);
}

std::wstring NativeToWide(const std::string& path) {
    return ToWide(path, platform::Codeset::Native);
}

std::string WideToNative(const std::wstring& path) {
    return FromWide(path, platform::Codeset::Native, platform::Unmappable::Fail);
}

std::string WideToNativeOrDefault(const std::wstring& path) {
    return FromWide(path, platform::Codeset::Native, platform::Unmappable::Substitute);
}
