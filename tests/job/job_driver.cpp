// The updater's own start-up with the window replaced by a driver that does
// what the window does with the job: bind the callbacks, start, poll the
// progress once in a while, retry after a failure, stop, or install. Each event
// is printed as a line so that tests can follow the run.
//
// Settings (environment):
//   JOB_DRIVER_RETRIES=N     retry a failed run up to N times (default 0)
//   JOB_DRIVER_STOP_MS=T     stop the download T ms after the first start
//   JOB_DRIVER_LEAVE_MS=T    return T ms after the start, whatever the job does
//   JOB_DRIVER_INSTALL=0     do not install after a good download
//   JOB_DRIVER_RETRY_GATE=F  before each retry, wait until F exists
//   JOB_DRIVER_GATE=FILE     when the runs are over, wait until FILE exists
//                            before installing or returning
//   JOB_DRIVER_STDERR=N      first write N bytes to standard error, as a
//                            library's warnings would (through stdio)
//   JOB_DRIVER_WAITS=LIST    shortened waits, "installGiveUpMs=3000,..." (util/Waits.h)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/Entry.h"
#include "app/UpdaterApp.h"
#include "job/zipDownloader.h"
#include "platform/StandardStreams.h"
#include "tests/support/Sandbox.h"
#include "util/Waits.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

// Written as the updater writes its own output, so that a full or broken
// output stops the driver no more than it stops the updater.
void Say(const std::string& line) {
    const std::string text = "driver: " + line + "\n";
    platform::WriteStandardOutput(text.data(), text.size());
}

void Drive(HWND, const ZipDwCfg&, std::shared_ptr<ZipDownloader> job) {
    int retries = EnvInt("JOB_DRIVER_RETRIES", 0);
    int stopMs = EnvInt("JOB_DRIVER_STOP_MS", -1);
    int leaveMs = EnvInt("JOB_DRIVER_LEAVE_MS", -1);
    bool install = EnvInt("JOB_DRIVER_INSTALL", 1) != 0;
    const char* gate = getenv("JOB_DRIVER_GATE");
    const std::string noise(static_cast<size_t>(EnvInt("JOB_DRIVER_STDERR", 0)), 'w');
    fwrite(noise.data(), 1, noise.size(), stderr);

    std::atomic<int> lastError{0};
    auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    };
    bool stopped = false;
    for (int run = 0;; ++run) {
        lastError = 0;
        job->errorCallback = [&lastError](int32_t code) { lastError = code; };
        job->downloadedCallback = [] { Say("downloaded"); };
        job->Start();
        Say("started " + std::to_string(run));
        while (!job->downloadOk && lastError == 0) {
            if (leaveMs >= 0 && elapsedMs() >= leaveMs) {
                Say("leaving");
                job->ClearCallbacks();  // as the window does before it goes
                return;
            }
            if (!stopped && stopMs >= 0 && elapsedMs() >= stopMs) {
                stopped = true;
                job->engine->stopDownload();
                Say("stop asked");
            }
            DownloadInfo info = job->GetDownloadInfo();
            (void)info;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (job->Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (job->downloadOk)
            break;
        Say("error " + std::to_string(lastError.load()));
        if (run >= retries)
            break;
        if (const char* retryGate = getenv("JOB_DRIVER_RETRY_GATE")) {
            while (!testing_support::FileExists(retryGate))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (job->downloadOk)
        Say("ok");
    if (gate) {
        while (!testing_support::FileExists(gate))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!job->downloadOk || !install)
        return;
    job->ClearCallbacks();
    job->DoInstall();
    Say("installed");
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* waits = getenv("JOB_DRIVER_WAITS"); waits && !SetWaits(waits)) {
        std::fprintf(stderr, "bad JOB_DRIVER_WAITS: %s\n", waits);
        return 2;
    }
    CUpdaterApp::SetWindowRunner(Drive);
    return UpdaterMain(argc, argv);
}
