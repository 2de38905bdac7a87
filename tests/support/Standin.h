// The stand-in client for integration tests: installing it under a file name
// with its settings, and reading back what it recorded.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Sandbox.h"

namespace testing_support {

using StandinSettings = std::vector<std::pair<std::string, std::string>>;

// Installs build/bin/standin-client as <folder>/<fileName> in the sandbox with
// its settings file beside it (keys in tests/fixtures/standin_client.cpp);
// returns the executable's path.
std::string InstallStandin(Sandbox& box, const std::string& folder, const std::string& fileName,
                           const StandinSettings& settings);

struct StandinMessage {
    long long arrivedMs = 0;  // CLOCK_MONOTONIC milliseconds
    std::string bytes;
};
// One entry per connection the stand-in accepted, in arrival order.
std::vector<StandinMessage> ReadStandinMessages(const std::string& path);

struct StandinStart {
    bool recorded = false;
    std::string exe;  // the path it runs from
    std::string cwd;
    // The descriptors it was started with: "<number> <what it names>".
    std::vector<std::string> descriptors;
    bool sessionLeader = false;
    std::vector<std::string> args;
};
StandinStart ReadStandinStart(const std::string& path);

// The stand-in's escaping undone.
std::string StandinUnescape(const std::string& text);

long long MonotonicMs();

}  // namespace testing_support
