/*
 * Sets up an install tree around the job driver, runs it as a child process and reads back what it
 * left behind. The constructor installs the program, writes its configuration and fixes the paths
 * that the other methods share. The driver's output, its log and the pipe host's record are read
 * from files at each call, so they can be polled while the processes run.
 */
#include "tests/support/JobFixture.h"

#include <unistd.h>

#include "tests/support/Nginx.h"

#include <sstream>

namespace testing_support {

// box is declared before tree in the class, so it already exists when its Path is called here.
JobFixture::JobFixture(const std::string& treeFolder, const std::string& cache)
    : tree(box.Path(treeFolder)), cacheName(cache) {
    updater = box.InstallProgram("job-driver", treeFolder + "P/ver2/Updater", "updater");
    clientName = "client-" + std::to_string(getpid()) + ".exe";
    WriteFile(Tree("P/ver2/Updater/ProductConfig.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product><ProgName>" + clientName +
                  "</ProgName><CacheName>" + cacheName +
                  "</CacheName><LaunchName>launch.exe</LaunchName></Product>\n");
    messages = box.Path("messages.txt");
    gate = box.Path("gate");
    outputFile = box.Path("driver-output.txt");
}

void JobFixture::StartPipeHost() {
    std::string status = box.Path("host-status");
    std::string exe =
        InstallStandin(box, "host", "pipe-host",
                       {{"pipe", "LU_launch.exe"}, {"messages", messages}, {"status", status}});
    pipeHost.Start({exe});
    // Waits until the host reports that it is serving, so that an updater started next finds the
    // pipe. A timeout is not reported to the caller.
    WaitFor([&] { return ReadFile(status).find("serving") != std::string::npos; }, 15000);
}

bool JobFixture::StartUpdater(const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
    std::vector<std::string> argv = {updater};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> fullEnv = env;
    // The driver learns the gate's path from its environment; OpenGate later creates an empty file
    // there.
    fullEnv.push_back("JOB_DRIVER_GATE=" + gate);
    return updaterProcess.Start(argv, std::string(), outputFile, fullEnv);
}

int JobFixture::WaitUpdater(int timeoutMs) {
    if (!updaterProcess.Wait(timeoutMs))
        return -1;
    return updaterProcess.exitCode();
}

void JobFixture::OpenGate() {
    WriteFile(gate, "");
}

std::string JobFixture::Output() const {
    return ReadFile(outputFile);
}

std::string JobFixture::Log() const {
    std::string all;
    for (const std::string& f : box.LogFiles(cacheName))
        all += ReadFile(f);
    return all;
}

std::vector<std::string> JobFixture::Events() const {
    std::vector<std::string> events;
    std::istringstream in(Output());
    std::string line;
    while (std::getline(in, line)) {
        // The prefix counts only at the start of a line and is 8 characters long, so "driver:
        // started 0" becomes "started 0".
        if (line.rfind("driver: ", 0) == 0)
            events.push_back(line.substr(8));
    }
    return events;
}

std::vector<std::string> JobFixture::PipeMessages() const {
    std::vector<std::string> out;
    for (const StandinMessage& m : ReadStandinMessages(messages))
        out.push_back(m.bytes);
    return out;
}

std::vector<std::string> JobFixture::WaitPipeMessages(size_t count, int timeoutMs) const {
    // The outcome of the wait is dropped: after a timeout the caller gets the messages that did
    // come, perhaps fewer than count.
    WaitFor([&] { return PipeMessages().size() >= count; }, timeoutMs);
    return PipeMessages();
}

int JobFixture::SendControl(const std::string& text) {
    RunResult r = RunProgram(
        {BinDir() + "/standin-client", "--standin-send", "CU_" + cacheName, text}, 20000);
    return r.exitCode;
}

std::string ClosedUrl() {
    // The socket stays bound and never listens, for the life of the test
    // process: connections are refused, and no server started meanwhile by a
    // test running beside this one can be given the port.
    static const int port = ClosedLoopbackPort();
    return "http://127.0.0.1:" + std::to_string(port) + "/package.zip";
}

}  // namespace testing_support
