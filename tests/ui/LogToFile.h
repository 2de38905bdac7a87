// Points the default logger at a file of the test's own, and reads it back.
#pragma once
#include <string>

#include "config/Log.h"
#include "tests/support/Sandbox.h"

namespace ui_test {

inline void LogToFile(const std::string& path) {
    el::Configurations conf;
    conf.setGlobally(el::ConfigurationType::Format, "%fbase|%level : %msg");
    conf.setGlobally(el::ConfigurationType::Filename, path);
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    el::Loggers::reconfigureLogger("default", conf);
}

inline std::string ReadLog(const std::string& path) {
    el::Loggers::getLogger("default")->flush();
    return testing_support::ReadFile(path);
}

}  // namespace ui_test
