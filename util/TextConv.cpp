#include "util/TextConv.h"

#include "platform/Text.h"

namespace {

template <typename Text>
Text UpToTerminator(Text text) {
    size_t nul = text.find(typename Text::value_type());
    if (nul != Text::npos)
        text.resize(nul);
    return text;
}

std::string FromWide(const std::wstring& text, platform::Unmappable how) {
    std::string out;
    if (!platform::FromWide(text, platform::Codeset::Ansi, out, how))
        return std::string();
    return UpToTerminator(std::move(out));
}

}  // namespace

std::wstring NarrowToWide(const std::string& text) {
    std::wstring out;
    if (!platform::ToWide(text, platform::Codeset::Ansi, out, platform::Unmappable::Escape))
        return std::wstring();
    return UpToTerminator(std::move(out));
}

std::string WideToNarrow(const std::wstring& text) {
    return FromWide(text, platform::Unmappable::Fail);
}

std::string WideToNarrowOrDefault(const std::wstring& text) {
    return FromWide(text, platform::Unmappable::Substitute);
}
