/*
 * Runs the installed driver and works out which log lines that one run added. The constructor
 * installs the program and writes its configuration, which Configure can replace between runs. Run
 * passes through RunWrapped, which reads the whole log before and after the program and splits the
 * difference into lines. HasLine then searches those lines.
 */
#include "tests/support/DriverFixture.h"

#include "tests/support/Standin.h"

namespace testing_support {

KvtDriver::KvtDriver(Sandbox& box, const std::string& progName, const std::string& launchName)
    : box_(box) {
    exe_ = box.InstallProgram("kvt-driver", "P/ver2/Updater", "kvt-driver");
    Configure(progName, launchName);
}

void KvtDriver::Configure(const std::string& progName, const std::string& launchName) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product>\n";
    if (!progName.empty())
        xml += "  <ProgName>" + progName + "</ProgName>\n";
    xml += "  <CacheName>shop</CacheName>\n";
    if (!launchName.empty())
        xml += "  <LaunchName>" + launchName + "</LaunchName>\n";
    xml += "</Product>\n";
    WriteFile(box_.Path("P/ver2/Updater/ProductConfig.xml"), xml);
}

std::string KvtDriver::AllLogText(const std::string& cache) const {
    std::string text;
    for (const std::string& f : box_.LogFiles(cache))
        text += ReadFile(f);
    return text;
}

DriverRun KvtDriver::Run(const std::vector<std::string>& args, const std::string& cwd) {
    return RunWrapped({}, args, "shop", cwd);
}

DriverRun KvtDriver::RunWrapped(const std::vector<std::string>& wrapper,
                                const std::vector<std::string>& args, const std::string& logCache,
                                const std::string& cwd) {
    std::string before = AllLogText(logCache);
    std::vector<std::string> argv = wrapper;
    argv.push_back(exe_);
    argv.insert(argv.end(), args.begin(), args.end());
    long long start = MonotonicMs();
    RunResult r = RunProgram(argv, 20000, cwd);
    DriverRun run;
    run.elapsedMs = MonotonicMs() - start;
    // A driver that ends with a nonzero exit code counts as not finished, just like one that runs
    // out of its 20 seconds.
    run.finished = r.finished && r.exitCode == 0;
    run.result = r.output.find("result 1") != std::string::npos;
    // With "a\n" before and "a\nb\n" after, only "b\n" is kept. If the old text is no longer the
    // beginning, the whole log is taken, and older lines may be among the results.
    std::string after = AllLogText(logCache);
    // Each run appends to the log of its second; the new lines are the tail.
    std::string added =
        after.size() >= before.size() && after.compare(0, before.size(), before) == 0
            ? after.substr(before.size())
            : after;
    size_t pos = 0;
    while (pos < added.size()) {
        size_t nl = added.find('\n', pos);
        // A last line without a newline is kept as well; pos then moves past the end and the loop
        // stops.
        if (nl == std::string::npos)
            nl = added.size();
        run.logLines.push_back(added.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return run;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& file,
             const std::string& level, const std::string& message) {
    // The message must close the line, so text after it prevents a match, while the file name may
    // stand anywhere between two bars.
    std::string tail = "|" + level + " : " + message;
    for (const std::string& l : lines) {
        if (l.find("|" + file + "|") != std::string::npos && l.size() >= tail.size() &&
            l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

}  // namespace testing_support
