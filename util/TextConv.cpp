#include "util/TextConv.h"

#include "platform/Text.h"

std::wstring NarrowToWide(const std::string& text) {
    std::wstring out;
    if (!platform::ToWide(text, platform::Codeset::Ansi, out))
        return std::wstring();
    size_t nul = out.find(L'\0');
    if (nul != std::wstring::npos)
        out.resize(nul);
    return out;
}

std::string WideToNarrow(const std::wstring& text) {
    std::string out;
    if (!platform::FromWide(text, platform::Codeset::Ansi, out))
        return std::string();
    size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}
