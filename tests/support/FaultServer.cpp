/*
 * Runs the Python fault server as a child process and learns its port through a file in the work
 * folder. Start launches the script and waits for that file, after which Url can build addresses
 * and Requests reads the log the script was told to write. Stop kills the child.
 */
#include "tests/support/FaultServer.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/Sandbox.h"

namespace testing_support {

FaultServer::FaultServer(const std::string& root, const std::string& workDir)
    : root_(root), workDir_(workDir) {}

FaultServer::~FaultServer() {
    Stop();
}

bool FaultServer::Start(int port) {
    MakeFolders(workDir_);
    std::string portFile = workDir_ + "/fault.port";
    std::error_code ec;
    // A port file left by an earlier start would end the wait below at once and give a stale port.
    std::filesystem::remove(std::filesystem::u8path(portFile), ec);
    std::string python = FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv{python,        SourceDir() + "/tests/fixtures/fault_server.py",
                                  "--root",      root_,
                                  "--port-file", portFile,
                                  "--log",       workDir_ + "/fault.requests"};
    if (port > 0) {
        argv.push_back("--port");
        argv.push_back(std::to_string(port));
    }
    argv.insert(argv.end(), args_.begin(), args_.end());
    child_ = std::make_unique<Child>();
    if (!child_->Start(argv, std::string(), workDir_ + "/fault.out")) {
        return false;
    }
    if (!WaitFor([&] { return FileExists(portFile) || !child_->Running(); }, 15000))
        return false;
    // The wait also ends when the child dies; atoi gives 0 for text without a number, which the
    // return reports as failure.
    port_ = std::atoi(ReadFile(portFile).c_str());
    return port_ > 0;
}

void FaultServer::Stop() {
    // There is no child before the first start or after a stop, so the destructor may call this
    // again.
    if (child_)
        child_->Kill();
    child_.reset();
}

std::string FaultServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + pathAndQuery;
}

std::vector<std::string> FaultServer::Requests() const {
    return ReadLines(workDir_ + "/fault.requests");
}

}  // namespace testing_support
