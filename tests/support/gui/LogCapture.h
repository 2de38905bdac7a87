// Collects the library's log lines for the duration of a test.
#pragma once
#include <string>
#include <vector>

#include "dui/DuiLog.h"

// Routes the library's log into a list while an object lives. The constructor empties the list
// before it installs the sink; the destructor only removes the sink. Use one object at a time.
class LogCapture {
  public:
    LogCapture() {
        Lines().clear();
        DuiSetLogSink(&Sink);
    }
    ~LogCapture() { DuiSetLogSink(nullptr); }
    bool Contains(const std::string& piece) const {
        for (const auto& l : Lines())
            if (l.find(piece) != std::string::npos)
                return true;
        return false;
    }
    bool HasError() const { return Contains("ERROR"); }

  private:
    // Static because the sink is a plain function with no object to reach.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Sink(int level, const char* file, int line, const char* msg) {
        Lines().push_back(std::string(level == DUI_LOG_ERROR ? "ERROR " : "INFO ") + file + ":" +
                          std::to_string(line) + " " + msg);
    }
};
