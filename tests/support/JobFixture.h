// An updater install tree whose updater is the job driver (the real start-up
// with a stand-in for the window), a client pipe host, and the log of the run.
#pragma once
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/support/Standin.h"

namespace testing_support {

class JobFixture {
  public:
    // ProgName clientName, CacheName shop, LaunchName launch.exe; the install
    // tree P/ directly in the sandbox.
    JobFixture() : JobFixture(std::string(), "shop") {}
    // The install tree in the folder tree (relative to the sandbox, "" or ending
    // in '/') and the given CacheName.
    JobFixture(const std::string& tree, const std::string& cacheName);

    Sandbox box;
    std::string tree;  // the sandbox's path to the install tree's top, with '/'
    std::string cacheName;
    // A path inside the install tree ("P/ver2/...").
    std::string Tree(const std::string& relative) const { return tree + relative; }
    // Unique to this test process: stopping the client searches every process
    // by name, and tests run side by side.
    std::string clientName;
    std::string updater;   // <tree>P/ver2/Updater/updater (the job driver)
    std::string messages;  // what the client pipe "LU_launch.exe" received
    std::string gate;      // the driver's gate file

    // Starts a stand-in that serves the client pipe under a name that is not
    // the client's, so that stopping the client leaves it running.
    void StartPipeHost();
    // Starts the driver with the arguments and settings ("NAME=value").
    bool StartUpdater(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});
    // Waits for the driver to end; its exit code, or -1 when it did not end.
    int WaitUpdater(int timeoutMs);
    void OpenGate();

    std::string Output() const;
    std::string Log() const;
    // The driver's event lines ("started 0", "error -1", ...), in order.
    std::vector<std::string> Events() const;
    std::vector<std::string> PipeMessages() const;
    // The messages once at least count have come: the pipe host records each
    // one after the updater has handed it over, so the updater may end first.
    std::vector<std::string> WaitPipeMessages(size_t count, int timeoutMs = 10000) const;

    // Sends text over the updater's control pipe with the stand-in's sender.
    int SendControl(const std::string& text);

    Child updaterProcess;
    Child pipeHost;
    std::string outputFile;
};

// A loopback URL that refuses connections.
std::string ClosedUrl();

}  // namespace testing_support
