/*
 * Copies text in one pass, ASCII byte by byte and UTF-8 sequence by sequence, putting visible
 * escapes in place of what may not reach the log raw. LogEscaped drives the walk and asks
 * Utf8SequenceAt how many bytes it may take; an answer of 0 costs one byte, so decoding picks up
 * again at the very next one.
 */
#include "config/LogText.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The unsigned parameter keeps both indexes within 0 to 15: 0x1b gives kHex[1] and kHex[11], hence
// "\x1b".
void AppendEscaped(std::string& out, unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xf];
}

bool Continuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 when the
// bytes there are none (a stray, overlong, surrogate or cut-short sequence).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    // Four lead bytes narrow this range: 0xe0 and 0xf0 raise low to refuse overlong forms, 0xed
    // lowers high to refuse surrogates, and 0xf4 lowers it to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0)
            low = 0xa0;
        else if (c == 0xed)
            high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0)
            low = 0x90;
        else if (c == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise pass the end of a cut-short sequence.
    if (i + length > text.size())
        return 0;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (!Continuation(static_cast<unsigned char>(text[i + k])))
            return 0;
    }
    return length;
}

}  // namespace

std::string LogEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = Utf8SequenceAt(text, i);
            // U+0080..U+009F are the C1 controls, which steer a terminal as
            // much as the C0 ones do.
            const bool c1 =
                length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
            // A malformed sequence loses its lead byte alone, while a C1 control is well formed
            // and is escaped as a pair: 0xc2 0x85 becomes "\xc2\x85".
            if (length == 0 || c1) {
                AppendEscaped(out, c);
                ++i;
                if (c1) {
                    AppendEscaped(out, static_cast<unsigned char>(text[i]));
                    ++i;
                }
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (c >= 0x20 && c != 0x7f)
            out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            AppendEscaped(out, c);
        ++i;
    }
    return out;
}
