#include "download/RangeCheck.h"

#include <cctype>
#include <cstdlib>

namespace {

// A run of decimal digits at pos; false when there is none or it overflows.
bool ReadNumber(const std::string& text, size_t& pos, int64_t& out) {
    size_t begin = pos;
    int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        int digit = text[pos] - '0';
        if (value > (INT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++pos;
    }
    out = value;
    return pos > begin;
}

}  // namespace

bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last) {
    size_t pos = 0;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
        ++pos;
    static const char kUnit[] = "bytes";
    for (const char* p = kUnit; *p; ++p, ++pos) {
        if (pos >= value.size() || std::tolower(static_cast<unsigned char>(value[pos])) != *p)
            return false;
    }
    if (pos >= value.size() || value[pos] != ' ')
        return false;
    while (pos < value.size() && value[pos] == ' ')
        ++pos;
    if (!ReadNumber(value, pos, first) || pos >= value.size() || value[pos] != '-')
        return false;
    ++pos;
    if (!ReadNumber(value, pos, last) || pos >= value.size() || value[pos] != '/')
        return false;
    return first <= last;
}

bool ServesRequestedRange(CURL* curl, int64_t first, int64_t last, int64_t total) {
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return true;
    if (status == 200)
        // The whole package is what was asked for only when the range spans it.
        return first == 0 && last == total - 1;
    if (status != 206)
        return true;
    struct curl_header* header = nullptr;
    if (curl_easy_header(curl, "Content-Range", 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        !header || !header->value)
        return false;
    // A range that starts at the byte asked for carries the section's bytes
    // even when it ends elsewhere: a server clamps the end to the file it has,
    // and what is short or beyond the section the size checks and the write
    // limit take care of.
    int64_t gotFirst = 0, gotLast = 0;
    return ParseContentRange(header->value, gotFirst, gotLast) && gotFirst == first;
}
