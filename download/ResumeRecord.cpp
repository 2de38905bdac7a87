/*
 * Stores and reloads the description of an unfinished download as six text lines: a header, then
 * URL, length, ETag, date and digest. Saving escapes the text values so that each stays on its
 * line, and loading accepts only exactly that layout before undoing the escapes. The URL helper
 * removes the changing time suffix, so that two runs for one package compare equal.
 */
#include "download/ResumeRecord.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/FileIo.h"
#include "platform/Files.h"

namespace {

const char kHeader[] = "updater resume record 1";
// A record is a few hundred bytes; anything much larger is no record of ours.
constexpr size_t kMaxRecordBytes = 64 * 1024;

// One value a line: line ends and backslashes are escaped.
std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The exact reverse of Escape. An unknown escape or a lone backslash at the end is refused, and
// out may then hold a partial value.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        if (text[i] == '\\')
            out += '\\';
        else if (text[i] == 'n')
            out += '\n';
        else if (text[i] == 'r')
            out += '\r';
        else
            return false;
    }
    return true;
}

bool IsDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

// "p.zip?a=1&1700" becomes "p.zip?a=1", while "p.zip?v=2" stays whole because "v=2" is not all
// digits. A bare "?" at the end stays too, since IsDigits refuses empty text.
std::string UrlWithoutTimeSuffix(const std::string& url) {
    const size_t mark = url.find_last_of("?&");
    if (mark == std::string::npos || !IsDigits(url.substr(mark + 1)))
        return url;
    return url.substr(0, mark);
}

std::string ResumeRecord::IfRangeValue() const {
    // A weak ETag may not be used for a range: the date stands in for it.
    if (!etag.empty() && etag.compare(0, 2, "W/") != 0)
        return etag;
    return lastModified;
}

bool ResumeRecord::Save(const std::string& path) const {
    const std::string part = path + ".new";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse for an
        // open file.
        std::ofstream out(std::filesystem::u8path(part), std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << kHeader << "\n"
            << Escape(url) << "\n"
            << length << "\n"
            << Escape(etag) << "\n"
            << Escape(lastModified) << "\n"
            << Escape(md5) << "\n";
        // Buffered bytes are pushed out here, so that a failed write shows in the stream's state
        // before the old record is replaced.
        out.flush();
        if (!out) {
            out.close();
            platform::RemoveFile(part);
            return false;
        }
    }
    if (!platform::RenameFile(part, path)) {
        platform::RemoveFile(part);
        return false;
    }
    return true;
}

bool ResumeRecord::Load(const std::string& path, ResumeRecord& out) {
    std::string text;
    if (platform::ReadRegularFile(path, text, kMaxRecordBytes) != platform::ReadResult::Ok)
        return false;
    std::string lines[6];
    size_t pos = 0;
    for (std::string& line : lines) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false;
        line = text.substr(pos, end - pos);
        pos = end + 1;
    }
    // Nothing may follow the sixth line. Eighteen digits always fit in int64_t, so std::stoll
    // below cannot throw, and a sign is refused by IsDigits.
    if (pos != text.size() || lines[0] != kHeader || !IsDigits(lines[2]) || lines[2].size() > 18)
        return false;
    // Filled separately, so that out stays unchanged on every failure.
    ResumeRecord r;
    r.length = std::stoll(lines[2]);
    if (!Unescape(lines[1], r.url) || !Unescape(lines[3], r.etag) ||
        !Unescape(lines[4], r.lastModified) || !Unescape(lines[5], r.md5))
        return false;
    out = r;
    return true;
}
