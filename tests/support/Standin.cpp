#include "tests/support/Standin.h"

#include <time.h>

#include <cstdlib>

#include "tools/common/TextFiles.h"

namespace testing_support {

std::string InstallStandin(Sandbox& box, const std::string& folder, const std::string& fileName,
                           const StandinSettings& settings) {
    std::string exe = box.InstallProgram("standin-client", folder, fileName);
    std::string text;
    for (const auto& kv : settings)
        text += kv.first + "=" + kv.second + "\n";
    // The settings sit at the executable's full name plus ".standin", so launch.exe is paired with
    // launch.exe.standin.
    WriteFile(exe + ".standin", text);
    return exe;
}

std::string StandinUnescape(const std::string& text) {
    return toolcommon::Unescape(text);
}

std::vector<StandinMessage> ReadStandinMessages(const std::string& path) {
    std::vector<StandinMessage> messages;
    for (const std::string& line : ReadLines(path)) {
        // The text after the second blank is the message, further blanks included: "1200 7 a b"
        // gives arrivedMs 1200 and bytes "a b". A line with fewer than two blanks is dropped.
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos)
            continue;
        StandinMessage m;
        m.arrivedMs = atoll(line.substr(0, a).c_str());
        m.bytes = StandinUnescape(line.substr(b + 1));
        messages.push_back(m);
    }
    return messages;
}

StandinStart ReadStandinStart(const std::string& path) {
    StandinStart start;
    // Without the file, recorded stays false, which tells a program that has not started from one
    // started without arguments.
    if (!FileExists(path))
        return start;
    start.recorded = true;
    for (const std::string& line : ReadLines(path)) {
        if (line.rfind("exe ", 0) == 0)
            start.exe = StandinUnescape(line.substr(4));
        if (line.rfind("cwd ", 0) == 0)
            start.cwd = StandinUnescape(line.substr(4));
        if (line.rfind("fd ", 0) == 0)
            start.descriptors.push_back(StandinUnescape(line.substr(3)));
        if (line == "session-leader 1")
            start.sessionLeader = true;
        if (line.rfind("arg ", 0) == 0)
            start.args.push_back(StandinUnescape(line.substr(4)));
    }
    return start;
}

// Reads the same clock as StandinMessage::arrivedMs, so the two can be subtracted.
long long MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace testing_support
