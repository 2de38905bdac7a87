// Plain text files as the helper programs and their tests read and write
// them: key=value settings, whole lines, and bytes escaped for a record. Paths
// are those of the platform layer (UTF-8 on Windows).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace toolcommon {

// "key=value" lines; a line without '=' is skipped, a later key wins. A
// missing file gives no settings.
std::map<std::string, std::string> ReadKeyValues(const std::string& path);

// The file's lines without their '\n'; a missing file gives none.
std::vector<std::string> ReadLines(const std::string& path);

// Printable ASCII stays; '\' and every other byte become \xHH.
std::string Escape(const std::string& bytes);

// Escape undone: every \xHH becomes its byte, the rest stays as it is.
std::string Unescape(const std::string& text);

}  // namespace toolcommon
