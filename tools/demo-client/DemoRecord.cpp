/*
 * Finds the program's own folder and name, appends time-stamped lines to a shared record file and
 * reads them back, and quotes arguments into one parameter text. Record opens and closes the file
 * on each call, so no handle is held between events and a reader can pick up new lines while the
 * writer runs on.
 */
#include "tools/demo-client/DemoRecord.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/Process.h"
#include "tools/common/TextFiles.h"

namespace demo {

std::string ExeFolder() {
    std::string exe = platform::ExecutablePath();
    size_t slash = platform::LastPathSeparator(exe);
    // Without a separator the folder is empty, and file names appended to it are relative to the
    // current directory.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string ExeName() {
    std::string exe = platform::ExecutablePath();
    size_t slash = platform::LastPathSeparator(exe);
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

std::map<std::string, std::string> ReadSettings() {
    return toolcommon::ReadKeyValues(ExeFolder() + "DemoClient.ini");
}

void Record(const std::string& path, const std::string& role, const std::string& event,
            const std::string& detail) {
    // An empty path, as from settings without a record entry, turns recording off.
    if (path.empty())
        return;
    using namespace std::chrono;
    system_clock::time_point now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    char stamp[32];
    // tm has no fraction of a second, so the milliseconds since the epoch modulo 1000 supply it,
    // as in 09:05:07.042.
    snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    // The detail is written as given: a caller must escape text that may hold a line break, or one
    // event becomes two lines.
    std::string line = std::string(stamp) + " " + role + " " +
                       std::to_string(platform::CurrentProcessId()) + " " + event;
    if (!detail.empty())
        line += " " + detail;
    line += "\n";
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::vector<std::string> ReadRecord(const std::string& path) {
    return toolcommon::ReadLines(path);
}

std::string JoinArguments(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        if (!text.empty())
            text += ' ';
        // An empty argument is quoted too, or it would vanish when the text is split; the quotes
        // also keep text non-empty, so the next argument gets its blank.
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            text += a;
            continue;
        }
        // Backslashes count only before a quote: doubled there, plus one to
        // make the quote literal.
        text += '"';
        size_t backslashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // For \" the count is 1, so three backslashes precede the quote; before an ordinary
            // character the count is written unchanged.
            text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            text += c;
            backslashes = 0;
        }
        text.append(backslashes * 2, '\\');
        text += '"';
    }
    return text;
}

}  // namespace demo
