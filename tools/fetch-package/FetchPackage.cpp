// fetch-package: runs the updater's download engine once, as the update job
// does, for a given package URL and MD5 digest, from the program's own folder
// (where "update.zip" lands). Prints the result code, its text and the phase
// timings; exits with 0 only when the package was downloaded and accepted.
//
//   fetch-package --url URL --md5 DIGEST [--log FILE]
//
// HTTPS servers need a certificate the system trusts, or one signed by the CA
// whose PEM file UPDATER_CA_FILE names.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "config/Log.h"
#include "download/HttpDownload.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void Usage() {
    std::fprintf(stderr, "usage: fetch-package --url URL --md5 DIGEST [--log FILE]\n");
}

// The engine's log goes to a file when asked, and nowhere otherwise.
void SetUpLog(const std::string& path) {
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Format, "%datetime|%fbase|%line|%level : %msg");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    conf.setGlobally(el::ConfigurationType::ToFile, path.empty() ? "false" : "true");
    if (!path.empty())
        conf.setGlobally(el::ConfigurationType::Filename, path);
    el::Loggers::reconfigureLogger(el::Loggers::getLogger("default", true), conf);
}

}  // namespace

int main(int argc, char** argv) {
    std::string url, md5, log;
    bool haveMd5 = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        if (arg == "--url") {
            url = argv[++i];
        } else if (arg == "--md5") {
            md5 = argv[++i];
            haveMd5 = true;
        } else if (arg == "--log") {
            log = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (url.empty() || !haveMd5) {
        Usage();
        return 2;
    }
    SetUpLog(log);

    auto engine = std::make_shared<CHttpDownload>();
    DownloadInfo info;
    info.url = url;
    info.md5 = md5;

    const Clock::time_point began = Clock::now();
    Clock::time_point lastByte{}, downloaded{}, verified{};
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        result = engine->StartDownload(info);
        downloaded = Clock::now();
        if (result == kDownloadOk)
            result = engine->CheckDownloadFile(info);
        verified = Clock::now();
        done = true;
    });
    // The moment the last byte reached its section file, seen by polling the
    // progress as the window does, only finer.
    bool sawLastByte = false;
    while (!done) {
        {
            std::lock_guard<std::mutex> l(progressMutex);
            if (!sawLastByte && info.totalSize > 0 && info.downloadedSize >= info.totalSize) {
                sawLastByte = true;
                lastByte = Clock::now();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    worker.join();
    if (!sawLastByte)
        lastByte = downloaded;

    std::printf("result %d %s\n", result, DownloadErrorText(result));
    std::printf("size %lld bytes\n", static_cast<long long>(info.totalSize));
    std::printf("transfer %.3f s (start to last byte received)\n", Seconds(began, lastByte));
    std::printf("combine %.3f s (last byte to update.td)\n", Seconds(lastByte, downloaded));
    std::printf("verify %.3f s (update.td to update.zip)\n", Seconds(downloaded, verified));
    std::printf("after last byte %.3f s\n", Seconds(lastByte, verified));
    std::printf("total %.3f s\n", Seconds(began, verified));
    return result == kDownloadOk ? 0 : 1;
}
