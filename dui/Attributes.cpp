/*
 * Turns the text of attributes into numbers, rectangles, colours, name and value pairs and image
 * descriptions. The numeric parsers share one reader that moves a position through the text, and
 * their results are clamped before they are narrowed to int. Malformed input raises no error: a
 * parser returns a fallback, zero or whatever it had read up to that point.
 */
#include "dui/Attributes.h"

#include <cwctype>

namespace dui {

namespace {

// Takes a long long, so the bounds are compared before the narrowing cast could change the value.
int Clamp(long long v, int lo, int hi) {
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return static_cast<int>(v);
}

// Reads one integer starting at pos, moving pos past it; saturates instead of
// overflowing.
bool ReadNumber(const std::wstring& text, size_t& pos, long long& value) {
    while (pos < text.size() && std::iswspace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+'))
        negative = text[pos++] == L'-';
    size_t start = pos;
    long long v = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // Digits are added only while v is below 1000000000, so it never exceeds 9999999999.
        // Further digits are still stepped over, which leaves pos behind the whole number for the
        // next read.
        if (v < 1000000000LL)
            v = v * 10 + (text[pos] - L'0');
        ++pos;
    }
    if (pos == start)
        return false;
    value = negative ? -v : v;
    return true;
}

}  // namespace

// Text after the number is ignored, so "12px" gives 12. The fallback is used only when no digit
// follows the optional blanks and sign.
int ParseInt(const std::wstring& text, int fallback) {
    size_t pos = 0;
    long long v = 0;
    if (!ReadNumber(text, pos, v))
        return fallback;
    return Clamp(v, -1000000000, 1000000000);
}

int ParseSize(const std::wstring& text) {
    return Clamp(ParseInt(text), 0, kMaxExtent);
}

RECT ParseRect(const std::wstring& text) {
    long long v[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        // Numbers that are missing stay 0: "4,2" gives left 4, top 2, right 0 and bottom 0.
        if (!ReadNumber(text, pos, v[i]))
            break;
        while (pos < text.size() && (text[pos] == L',' || std::iswspace(text[pos])))
            ++pos;
    }
    RECT r{};
    r.left = Clamp(v[0], -kMaxExtent, kMaxExtent);
    r.top = Clamp(v[1], -kMaxExtent, kMaxExtent);
    r.right = Clamp(v[2], -kMaxExtent, kMaxExtent);
    r.bottom = Clamp(v[3], -kMaxExtent, kMaxExtent);
    return r;
}

// Reads the pair as the first two numbers of a rectangle, then raises negative ones to 0: "-5,30"
// gives 0 and 30.
SIZE ParseSizePair(const std::wstring& text) {
    RECT r = ParseRect(text);
    SIZE s{};
    s.cx = Clamp(r.left, 0, kMaxExtent);
    s.cy = Clamp(r.top, 0, kMaxExtent);
    return s;
}

// Text without a "0x" or "#" prefix, of another length or with a character that is no hexadecimal
// digit gives 0, the same value as a written "#00000000".
uint32_t ParseColor(const std::wstring& text) {
    std::wstring digits;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        digits = text.substr(2);
    } else if (text.size() > 1 && text[0] == L'#') {
        digits = text.substr(1);
    } else {
        return 0;
    }
    if (digits.size() != 8 && digits.size() != 6)
        return 0;
    uint32_t v = 0;
    for (wchar_t c : digits) {
        int d;
        if (c >= L'0' && c <= L'9') {
            d = c - L'0';
        } else if (c >= L'a' && c <= L'f') {
            d = c - L'a' + 10;
        } else if (c >= L'A' && c <= L'F') {
            d = c - L'A' + 10;
        } else {
            return 0;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // Six digits name no top byte, so it is set to FF: "#102030" becomes 0xFF102030. Eight digits
    // are kept as written.
    if (digits.size() == 6)
        v |= 0xFF000000u;
    return v;
}

// The comparison is exact: "True" or " 1" counts as false.
bool ParseBool(const std::wstring& text) {
    return text == L"true" || text == L"1";
}

// Reads name="value" pairs in order and keeps repeated names. The first malformed pair ends the
// reading, but the pairs before it are still returned. An empty value is kept, while a pair with
// an empty name is dropped.
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(const std::wstring& list) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && std::iswspace(list[pos]))
            ++pos;
        size_t eq = list.find(L'=', pos);
        if (eq == std::wstring::npos)
            break;
        std::wstring name = list.substr(pos, eq - pos);
        while (!name.empty() && std::iswspace(name.back()))
            name.pop_back();
        size_t open = eq + 1;
        while (open < list.size() && std::iswspace(list[open]))
            ++open;
        if (open >= list.size() || list[open] != L'"')
            break;
        size_t close = list.find(L'"', open + 1);
        if (close == std::wstring::npos)
            break;
        if (!name.empty())
            out.emplace_back(name, list.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    return out;
}

ImageSpec ParseImageSpec(const std::wstring& text) {
    ImageSpec image;
    // Without an apostrophe the whole text is the file name, even if it contains '='. Otherwise it
    // is read as pairs such as file='a.png' corner='2,2,2,2'.
    if (text.find(L'\'') == std::wstring::npos) {
        image.file = text;
        return image;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eq = text.find(L'=', pos);
        if (eq == std::wstring::npos)
            break;
        size_t open = text.find(L'\'', eq);
        if (open == std::wstring::npos)
            break;
        size_t close = text.find(L'\'', open + 1);
        if (close == std::wstring::npos)
            break;
        std::wstring name = text.substr(pos, eq - pos);
        size_t b = name.find_first_not_of(L" \t\r\n");
        name = b == std::wstring::npos ? std::wstring() : name.substr(b);
        while (!name.empty() && std::iswspace(name.back()))
            name.pop_back();
        std::wstring value = text.substr(open + 1, close - open - 1);
        // Other names are skipped, and a repeated name overwrites the earlier value.
        if (name == L"file") {
            image.file = value;
        } else if (name == L"corner") {
            image.corner = ParseRect(value);
        } else if (name == L"source") {
            image.source = ParseRect(value);
            // Records that a source was written at all, since a rectangle of zeros alone could not
            // show it.
            image.hasSource = true;
        }
        pos = close + 1;
    }
    return image;
}

}  // namespace dui
