/*
 * Loads small text files whole and turns bytes into printable text and back. Both readers treat a
 * file that can't be opened like an empty one, so a caller gets no error to check. Escape also
 * escapes the backslash itself, which is why Unescape can restore its output byte for byte.
 */
#include "tools/common/TextFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace toolcommon {

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
    std::map<std::string, std::string> settings;
    // Paths are UTF-8 on Windows (a narrow name would go through the ANSI
    // code page there) and bytes elsewhere; u8path keeps both.
    std::ifstream in(std::filesystem::u8path(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return settings;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string Escape(const std::string& bytes) {
    std::string out;
    // Unsigned, because a negative char such as 0xE9 would widen to FFFFFFE9 in the format below
    // and be cut off by the buffer.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 3 is the index of the second hex digit, so a sequence cut short at the end, such as
        // "\x4", is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace toolcommon
