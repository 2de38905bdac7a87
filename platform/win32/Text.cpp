#include "platform/Text.h"

#include <windows.h>

#include <clocale>
#include <cstdio>

namespace platform {

namespace {

constexpr wchar_t kEscapeFirst = 0xDC80;
constexpr wchar_t kEscapeLast = 0xDCFF;

UINT CodePage(Codeset cs) {
    switch (cs) {
        case Codeset::Ansi:
            return CP_ACP;
        case Codeset::Cp936:
            return 936;
        case Codeset::Utf8:
        case Codeset::Native:
            break;
    }
    return CP_UTF8;
}

// The length of the character that starts at p (at most left bytes): the
// conversion is retried one character at a time once the whole input failed.
size_t CharLength(UINT cp, const unsigned char* p, size_t left) {
    if (cp == CP_UTF8) {
        size_t n = *p < 0x80 ? 1 : *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC0 ? 2 : 1;
        return n <= left ? n : left;
    }
    return left >= 2 && IsDBCSLeadByteEx(cp, *p) ? 2 : 1;
}

bool Decode(UINT cp, const char* data, size_t size, std::wstring& out) {
    if (size == 0)
        return true;
    int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), nullptr, 0);
    if (n <= 0)
        return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), &out[at],
                               n) == n;
}

// Converts wide text without escapes in it; false when a character is lacking
// (then with how == Substitute the code page's default stands in).
bool Encode(UINT cp, const wchar_t* data, size_t size, std::string& out, Unmappable how) {
    if (size == 0)
        return true;
    std::wstring text(data, size);
    if (cp == CP_UTF8) {
        // Only a lone surrogate cannot be written in UTF-8.
        for (size_t i = 0; i < text.size(); ++i) {
            wchar_t c = text[i];
            bool high = c >= 0xD800 && c <= 0xDBFF;
            bool low = c >= 0xDC00 && c <= 0xDFFF;
            if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            if (high || low) {
                if (how != Unmappable::Substitute)
                    return false;
                text[i] = L'?';
            }
        }
        int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
        if (n <= 0)
            return false;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        return WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[at],
                                   n, nullptr, nullptr) == n;
    }
    // A character beyond the basic plane is two units here and would take two
    // default characters; no code page of these has such characters, so each
    // stands in as one, as it does where wide text holds whole characters.
    if (how == Unmappable::Substitute) {
        std::wstring whole;
        for (size_t i = 0; i < text.size(); ++i) {
            const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                              text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            whole += pair ? L'?' : text[i];
            i += pair ? 1 : 0;
        }
        text.swap(whole);
    }
    // No best fit: a character the code page lacks is never turned into a
    // look-alike that names a different file or program.
    BOOL usedDefault = FALSE;
    const char kDefault[] = "?";
    const int length = static_cast<int>(text.size());
    int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, kDefault,
                                &usedDefault);
    if (n <= 0 || (usedDefault && how != Unmappable::Substitute))
        return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    return WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), length, &out[at], n, kDefault,
                               &usedDefault) == n;
}

}  // namespace

void InitProcessLocale() {
    // The C runtime's character type follows the user's ANSI code page, once,
    // before any other thread exists; the conversions here do not depend on it.
    setlocale(LC_CTYPE, "");
}

const char* CodesetName(Codeset cs) {
    switch (cs) {
        case Codeset::Ansi: {
            static char name[16];
            if (!name[0])
                snprintf(name, sizeof name, "CP%u", GetACP());
            return name;
        }
        case Codeset::Cp936:
            return "CP936";
        case Codeset::Utf8:
        case Codeset::Native:
            break;
    }
    return "UTF-8";
}

bool ToWide(const std::string& in, Codeset cs, std::wstring& out, Unmappable how) {
    out.clear();
    if (in.empty())
        return true;
    const UINT cp = CodePage(cs);
    if (Decode(cp, in.data(), in.size(), out))
        return true;
    out.clear();
    if (how == Unmappable::Fail)
        return false;
    // Character by character: each one that does not decode is escaped or
    // replaced, and the rest of the text is kept.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
        size_t len = CharLength(cp, p, left);
        if (!Decode(cp, reinterpret_cast<const char*>(p), len, out)) {
            if (how == Unmappable::Escape) {
                if (*p < 0x80) {
                    out.clear();
                    return false;
                }
                out += static_cast<wchar_t>(0xDC00 + *p);
            } else {
                out += L'\uFFFD';
            }
            len = 1;
        }
        p += len;
        left -= len;
    }
    return true;
}

bool FromWide(const std::wstring& in, Codeset cs, std::string& out, Unmappable how) {
    out.clear();
    if (in.empty())
        return true;
    const UINT cp = CodePage(cs);
    size_t pos = 0;
    while (pos < in.size()) {
        size_t end = pos;
        while (end < in.size() && !(in[end] >= kEscapeFirst && in[end] <= kEscapeLast))
            ++end;
        if (!Encode(cp, in.data() + pos, end - pos, out, how)) {
            out.clear();
            return false;
        }
        for (; end < in.size() && in[end] >= kEscapeFirst && in[end] <= kEscapeLast; ++end)
            out += static_cast<char>(in[end] - 0xDC00);
        pos = end;
    }
    return true;
}

}  // namespace platform
