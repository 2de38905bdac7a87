// fetch-package: runs the updater's download engine once, as the update job
// does, for a given package URL and MD5 digest, from the program's own folder
// (where "update.zip" lands). Prints the result code, its text and the phase
// timings; exits with 0 only when the package was downloaded and accepted.
// On a terminal, standard error shows a progress line while it runs.
//
//   fetch-package --url URL --md5 DIGEST [--log FILE] [--resume]
// (each value also as --url=URL). Prints "result 1 ok" on success.
//
// HTTPS servers need a certificate the system trusts, or one signed by the CA
// whose PEM file UPDATER_CA_FILE names.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "config/Log.h"
#include "download/HttpDownload.h"
#include "platform/FileIo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void Usage() {
    std::fprintf(stderr, "usage: fetch-package --url URL --md5 DIGEST [--log FILE] [--resume]\n");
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

// "12.3 MiB", "512 KiB", "900 B".
std::string Amount(double bytes) {
    char text[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    else if (bytes >= 1024.0)
        std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
}

// One line on the terminal, redrawn in place: bytes, rate over the last two
// seconds, and time left at that rate.
class ProgressLine {
  public:
    static constexpr auto kEvery = std::chrono::milliseconds(100);

    // Draws when a tenth of a second has passed since the last drawing, or
    // when final is set.
    void Update(Clock::time_point now, int64_t got, int64_t total, bool final) {
        if (total <= 0 || (!final && drawn_ && now - last_ < kEvery))
            return;
        drawn_ = true;
        last_ = now;
        // Once every byte is in, the rate stays that of the transfer while the
        // package is joined and checked.
        if (!complete_) {
            samples_.push_back({now, got});
            while (samples_.size() > 2 && now - samples_.front().first > std::chrono::seconds(2))
                samples_.pop_front();
            const double span = Seconds(samples_.front().first, now);
            rate_ = span > 0 ? (got - samples_.front().second) / span : 0;
            complete_ = got >= total;
        }
        const double rate = rate_;
        char left[32] = "--:--";
        if (got >= total) {
            std::snprintf(left, sizeof left, "0:00");
        } else if (rate > 0) {
            const long secs = static_cast<long>((total - got) / rate + 0.5);
            std::snprintf(left, sizeof left, "%ld:%02ld", secs / 60, secs % 60);
        }
        const std::string line = Amount(static_cast<double>(got)) + " of " +
                                 Amount(static_cast<double>(total)) + "  " + Amount(rate) + "/s  " +
                                 left + " left";
        // Blanks wipe what a longer earlier line left behind.
        std::fprintf(stderr, "\r%-60s", line.c_str());
        if (final)
            std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }

  private:
    bool drawn_ = false;
    bool complete_ = false;
    double rate_ = 0;
    Clock::time_point last_{};
    std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string url, md5, log;
    bool haveMd5 = false, resume = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // As a product with <Resume>1</Resume>: an earlier run's sections are kept.
        if (arg == "--resume") {
            resume = true;
            continue;
        }
        // --name=value, or --name and the value as the next argument.
        std::string name = arg, value;
        const size_t eq = arg.find('=');
        const bool inline_value = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--url" && name != "--md5" && name != "--log") {
            std::fprintf(stderr, "fetch-package: unknown option: %s\n", arg.c_str());
            Usage();
            return 2;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "fetch-package: %s needs a value\n", name.c_str());
                Usage();
                return 2;
            }
            value = argv[++i];
        }
        if (name == "--url") {
            url = value;
        } else if (name == "--md5") {
            md5 = value;
            haveMd5 = true;
        } else {
            log = value;
        }
    }
    if (url.empty() || !haveMd5) {
        Usage();
        return 2;
    }
    SetUpLog(log);

    auto engine = std::make_shared<CHttpDownload>();
    engine->EnableResume(resume);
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
    const bool showProgress = platform::StandardErrorIsTerminal();
    ProgressLine progress;
    int64_t got = 0, total = 0;
    auto readProgress = [&] {
        std::lock_guard<std::mutex> l(progressMutex);
        // A rejected package sets the count back to 0; the line keeps what came.
        got = std::max(got, info.downloadedSize);
        total = info.totalSize;
    };
    while (!done) {
        readProgress();
        const Clock::time_point now = Clock::now();
        if (!sawLastByte && total > 0 && got >= total) {
            sawLastByte = true;
            lastByte = now;
        }
        if (showProgress)
            progress.Update(now, got, total, false);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    worker.join();
    // The last look in the loop may have come before the last bytes did: the
    // final line shows the count the finished run left.
    readProgress();
    if (showProgress)
        progress.Update(Clock::now(), got, total, true);
    if (!sawLastByte)
        lastByte = downloaded;

    std::printf("result %d %s\n", result, result == kDownloadOk ? "ok" : DownloadErrorText(result));
    std::printf("size %lld bytes\n", static_cast<long long>(info.totalSize));
    std::printf("transfer %.3f s (start to last byte received)\n", Seconds(began, lastByte));
    std::printf("combine %.3f s (last byte to update.td)\n", Seconds(lastByte, downloaded));
    std::printf("verify %.3f s (update.td to update.zip)\n", Seconds(downloaded, verified));
    std::printf("after last byte %.3f s\n", Seconds(lastByte, verified));
    std::printf("total %.3f s\n", Seconds(began, verified));
    return result == kDownloadOk ? 0 : 1;
}
