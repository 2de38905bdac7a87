// The misbehaving HTTP server of the tests (tests/fixtures/fault_server.py) on a
// free loopback port: what it does wrong is chosen per request by the URL's
// query string (see the script's header). Stopped, by its own pid, when the
// object goes away.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testing_support {

class FaultServer {
  public:
    // Serves the files of root; keeps its port file and request log in workDir.
    FaultServer(const std::string& root, const std::string& workDir);
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    // Starts the server (on the given port, else a free one) and waits until it
    // listens; false when it did not.
    bool Start(int port = 0);
    // Arguments added to the next starts, such as {"--cut-after", "1000"}.
    void SetArguments(const std::vector<std::string>& args) { args_ = args; }
    void Stop();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/" followed by pathAndQuery (no leading slash).
    std::string Url(const std::string& pathAndQuery) const;
    // One line per request received: "<METHOD> <path?query> <Range or ->".
    std::vector<std::string> Requests() const;

  private:
    std::string root_;
    std::string workDir_;
    int port_ = 0;
    std::vector<std::string> args_;
    std::unique_ptr<Child> child_;
};

}  // namespace testing_support
