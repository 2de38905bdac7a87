/*
 * Converts between NUL-terminated UTF-8 and wide strings that hold one code point per wchar_t.
 * Both directions pass values through IsScalar, so surrogates and numbers above 0x10FFFF come out
 * as kReplacement.
 */
#include "dui/Utf8.h"

namespace dui {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool IsScalar(unsigned long c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

// A null pointer gives an empty string, the same as empty text.
std::wstring Utf8ToWide(const char* text) {
    std::wstring out;
    if (!text)
        return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char b = *p;
        int extra = 0;
        unsigned long c = 0;
        // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, so such
        // overlong forms are refused.
        unsigned long min = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++p;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            out += kReplacement;
            ++p;
            continue;
        }
        int i = 1;
        for (; i <= extra; ++i) {
            // The terminating NUL is no continuation byte, so a sequence cut off by the end of the
            // text stops here and nothing past it is read.
            if ((p[i] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (i <= extra || c < min || !IsScalar(c)) {
            // Skip only the lead byte so that a following valid sequence survives.
            out += kReplacement;
            ++p;
            continue;
        }
        out += static_cast<wchar_t>(c);
        p += extra + 1;
    }
    return out;
}

// Picks the shortest form by range. U+20AC falls below 0x10000 and gives three bytes: E0|2, 80|02,
// 80|2C, that is E2 82 AC.
std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        unsigned long c = static_cast<unsigned long>(wc);
        if (!IsScalar(c))
            c = kReplacement;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace dui
