// Runs the client-coordination driver inside a sandboxed install tree and reads
// back its result and the log lines that run wrote.
#pragma once
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

namespace testing_support {

struct DriverRun {
    bool finished = false;
    bool result = false;
    long long elapsedMs = 0;
    std::vector<std::string> logLines;  // the lines this run added
};

class KvtDriver {
  public:
    // Installs the driver as <box>/P/ver2/Updater/kvt-driver with a product
    // configuration of these values (an empty value leaves the element out).
    KvtDriver(Sandbox& box, const std::string& progName, const std::string& launchName);
    // Rewrites the product configuration.
    void Configure(const std::string& progName, const std::string& launchName);

    DriverRun Run(const std::vector<std::string>& args, const std::string& cwd = std::string());
    // Runs the driver as the last argument of wrapper (such as unshare ...),
    // reading the log of logCache (the CacheName the run will see).
    DriverRun RunWrapped(const std::vector<std::string>& wrapper,
                         const std::vector<std::string>& args, const std::string& logCache,
                         const std::string& cwd = std::string());

  private:
    std::string AllLogText(const std::string& cache) const;
    Sandbox& box_;
    std::string exe_;
};

// True when a line came from the source file, at the level, with the message.
bool HasLine(const std::vector<std::string>& lines, const std::string& file,
             const std::string& level, const std::string& message);

}  // namespace testing_support
