// A test program that drives the download engine as the update job and the
// window do: runs on a worker thread, pause, resume and stop from the main
// thread at chosen moments, retries on the same engine. It keeps its files
// beside itself, so each test installs it into a sandbox folder of its own.
//
//   download_driver --url U [--md5 M] --log FILE [--runs N] [--no-check]
//                   [--pause-at BYTES --hold MS [--then resume|stop]]
//                   [--stop-at BYTES] [--stop-first] [--cut-before-check N]
//                   [--flip-before-check OFFSET] [--public-key B64 [--signature B64]]
//                   [--resume] [--slow-window-ms MS] [--waits NAME=MS,...]
// Prints per run "start <code>", "check <code>", "digest followed" or "digest
// read" (whether the check took the digest made during the transfer),
// "downloaded <n> total <n>" and "files: <names>" of the update files beside it.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <filesystem>
#include <set>
#include <thread>

#include "config/Log.h"
#include "download/HttpDownload.h"
#include "util/Waits.h"

namespace {

struct Options {
    std::string url, md5, log;
    int runs = 1;
    bool check = true;
    long long pauseAt = -1, holdMs = 0, stopAt = -1, cut = 0, flip = -1;
    bool thenStop = false, stopFirst = false;
    bool signedPackages = false, resume = false;
    std::string publicKey, signature;
};

void LogTo(const std::string& path) {
    el::Configurations conf;
    conf.setToDefault();
    conf.setGlobally(el::ConfigurationType::Filename, path);
    conf.setGlobally(el::ConfigurationType::ToFile, "true");
    conf.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    conf.setGlobally(el::ConfigurationType::Format, "%datetime|%fbase|%line|%level : %msg");
    el::Loggers::reconfigureLogger(el::Loggers::getLogger("default", true), conf);
}

int64_t Downloaded(const DownloadInfo& info) {
    std::lock_guard<std::mutex> l(progressMutex);
    return info.downloadedSize;
}

// Changes one byte of a file in place, keeping its length.
void FlipByte(const std::string& path, long long offset) {
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f)
        return;
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    int c = std::fgetc(f);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    std::fputc(c ^ 0x5a, f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--url")
            o.url = next();
        else if (a == "--md5")
            o.md5 = next();
        else if (a == "--log")
            o.log = next();
        else if (a == "--runs")
            o.runs = std::atoi(next().c_str());
        else if (a == "--no-check")
            o.check = false;
        else if (a == "--pause-at")
            o.pauseAt = std::atoll(next().c_str());
        else if (a == "--hold")
            o.holdMs = std::atoll(next().c_str());
        else if (a == "--then")
            o.thenStop = next() == "stop";
        else if (a == "--stop-at")
            o.stopAt = std::atoll(next().c_str());
        else if (a == "--stop-first")
            o.stopFirst = true;
        else if (a == "--cut-before-check")
            o.cut = std::atoll(next().c_str());
        else if (a == "--flip-before-check")
            o.flip = std::atoll(next().c_str());
        else if (a == "--public-key") {
            o.signedPackages = true;
            o.publicKey = next();
        } else if (a == "--signature")
            o.signature = next();
        else if (a == "--resume")
            o.resume = true;
        else if (a == "--slow-window-ms") {
            if (!SetWaits("slowDripWindowMs=" + next()))
                return 2;
        } else if (a == "--waits") {
            if (!SetWaits(next()))
                return 2;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (!o.log.empty())
        LogTo(o.log);

    auto engine = std::make_shared<CHttpDownload>();
    DownloadInfo info;
    info.url = o.url;
    info.md5 = o.md5;
    if (o.stopFirst)
        engine->stopDownload();
    engine->EnableResume(o.resume);
    if (o.signedPackages)
        engine->RequireSignature(PackageKey::FromBase64(o.publicKey), o.signature);

    for (int run = 1; run <= o.runs; ++run) {
        // A retry comes from a user who is not pausing any more.
        if (run > 1)
            engine->PauseDownload(false);
        {
            std::lock_guard<std::mutex> l(progressMutex);
            info.downloadedSize = 0;
            info.totalSize = 0;
        }
        std::atomic<bool> done{false};
        int start = 0, check = 0;
        // The controls act in the first run only, as a user would once.
        bool paused = false, pauseDone = run > 1 || o.pauseAt<0, stopDone = run> 1 || o.stopAt < 0;
        auto pausedSince = std::chrono::steady_clock::now();
        // A pause before the first byte is made before the run starts, so its
        // sections start paused: made by the loop below, it could come after a
        // fast server on a busy machine had sent the whole package.
        if (!pauseDone && o.pauseAt == 0) {
            engine->PauseDownload(true);
            engine->PauseDownload(true);
            paused = true;
            pausedSince = std::chrono::steady_clock::now();
        }
        std::thread worker([&] {
            start = engine->StartDownload(info);
            if (start == kDownloadOk && o.cut > 0)
                truncate(info.tempFile.c_str(), info.totalSize - o.cut);
            if (start == kDownloadOk && o.flip >= 0)
                FlipByte(info.tempFile, o.flip);
            if (start == kDownloadOk && o.check)
                check = engine->CheckDownloadFile(info);
            done = true;
        });
        while (!done) {
            int64_t got = Downloaded(info);
            if (!pauseDone && !paused && got >= o.pauseAt) {
                engine->PauseDownload(true);
                engine->PauseDownload(true);
                paused = true;
                pausedSince = std::chrono::steady_clock::now();
            }
            if (paused && std::chrono::steady_clock::now() - pausedSince >=
                              std::chrono::milliseconds(o.holdMs)) {
                if (o.thenStop)
                    engine->stopDownload();
                else
                    engine->PauseDownload(false);
                paused = false;
                pauseDone = true;
            }
            if (!stopDone && got >= o.stopAt) {
                engine->stopDownload();
                stopDone = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        worker.join();
        std::printf("start %d\n", start);
        if (start == kDownloadOk && o.check) {
            std::printf("check %d\n", check);
            std::printf("digest %s\n", engine->DigestFollowedTransfer() ? "followed" : "read");
        }
        std::printf("downloaded %lld total %lld\n", static_cast<long long>(Downloaded(info)),
                    static_cast<long long>(info.totalSize));
        std::set<std::string> names;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(
                 std::filesystem::path(info.tempFile).parent_path(), ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind("update.", 0) == 0)
                names.insert(name);
        }
        std::printf("files:");
        for (const std::string& n : names)
            std::printf(" %s", n.c_str());
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
