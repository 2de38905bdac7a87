// A sandbox with the download driver installed, a package of random bytes in
// its served folder, and readers of what a driver run did: its output, the
// engine's log lines and the files beside it.
#pragma once
#include <string>
#include <vector>

#include "tests/support/Sandbox.h"

namespace engine_test {

std::string Md5Hex(const std::string& data);

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    std::string output;
    bool Has(const std::string& line) const;
};

class EngineRun {
  public:
    EngineRun();
    // Writes www/<name> with size random bytes (seeded by the size and seed);
    // returns its MD5.
    std::string Package(const std::string& name, size_t size, unsigned seed = 0);
    // Runs the driver to its end with these arguments after its log option.
    Outcome Run(std::vector<std::string> args, const std::vector<std::string>& env = {});
    // The engine's log as "LEVEL : message" lines.
    std::vector<std::string> Log() const;
    size_t Count(const std::string& line) const;
    std::string AppFile(const std::string& name) const { return box.Path("app/" + name); }

    testing_support::Sandbox box;
    std::string driver;
    std::string content;  // the latest package's bytes
};

}  // namespace engine_test
