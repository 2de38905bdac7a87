// The download engine against real servers on loopback: nginx for real range
// serving over HTTP and HTTPS, and the fault server for what nginx will not do.
// Each test runs the download driver from a sandbox folder of its own, since the
// engine keeps its files beside the running program.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FaultServer.h"
#include "tests/support/Nginx.h"
#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

namespace ts = testing_support;

namespace {

const char kAbortText[] = "Operation was aborted by an application callback";

std::string Md5Hex(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        hex += digits[out[i] >> 4];
        hex += digits[out[i] & 15];
    }
    return hex;
}

std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    std::string output;
    double seconds = 0;
    bool Has(const std::string& line) const {
        return output.find(line + "\n") != std::string::npos;
    }
};

class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_ = box_.InstallProgram("download_driver", "app", "download_driver");
        ts::MakeFolders(box_.Path("www"));
        ts::UnsetEnv("UPDATER_CA_FILE");
    }

    // A package of random bytes in the served folder; returns its digest.
    std::string Package(const std::string& name, size_t size) {
        std::mt19937 rng(static_cast<unsigned>(size));
        content_.assign(size, '\0');
        for (char& c : content_)
            c = static_cast<char>(rng());
        EXPECT_TRUE(ts::WriteFile(box_.Path("www/" + name), content_));
        return Md5Hex(content_);
    }

    Outcome Run(std::vector<std::string> args, int timeoutMs = 60000,
                const std::vector<std::string>& env = {}) {
        args.insert(args.begin(), {driver_, "--log", box_.Path("engine.log")});
        auto began = std::chrono::steady_clock::now();
        ts::RunResult r = ts::RunProgram(args, timeoutMs, std::string(), env);
        Outcome o;
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        o.finished = r.finished;
        o.exitCode = r.exitCode;
        o.output = r.output;
        EXPECT_TRUE(o.finished) << "the run did not end within its bound";
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_EQ(o.output.find("ThreadSanitizer"), std::string::npos) << o.output;
        return o;
    }

    // The engine's log lines as "LEVEL : message", after checking that each
    // names the engine's source file.
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        for (const std::string& line : ts::ReadLines(box_.Path("engine.log"))) {
            size_t file = line.find('|');
            EXPECT_EQ(line.compare(file + 1, 17, "HttpDownload.cpp|"), 0) << line;
            size_t level = line.find('|', line.find('|', file + 1) + 1);
            lines.push_back(line.substr(level + 1));
        }
        return lines;
    }
    size_t Count(const std::string& line) {
        auto lines = Log();
        return std::count(lines.begin(), lines.end(), line);
    }
    size_t CountPrefix(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& l : Log())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::string AppFile(const std::string& name) { return box_.Path("app/" + name); }

    ts::Sandbox box_;
    std::string driver_;
    std::string content_;
};

// The plan of a package, its ranges as requested from real nginx, and the
// accepted package; the expected digest may come in either case.
TEST_F(Engine, PlansSectionsFetchesAndAcceptsPackage) {
    struct Case {
        size_t size;
        std::vector<std::string> plan;    // "section i size: n"
        std::vector<std::string> ranges;  // "request renge: a-b"
        bool upperDigest;
    };
    const Case cases[] = {
        {10, {"0: 2", "1: 2", "2: 2", "3: 4"}, {"0-1", "2-3", "4-5", "6-9"}, false},
        {1000003,
         {"0: 250000", "1: 250000", "2: 250000", "3: 250003"},
         {"0-249999", "250000-499999", "500000-749999", "750000-1000002"},
         true},
        // Shorter than the number of sections: the empty ones ask for nothing.
        {3, {"0: 0", "1: 0", "2: 0", "3: 3"}, {"0-2"}, false},
    };
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::remove(box_.Path("engine.log").c_str());
        std::remove(AppFile("update.zip").c_str());
        std::string md5 = Package("p.zip", c.size);
        if (c.upperDigest)
            md5 = Upper(md5);
        Outcome o = Run({"--url", nginx.HttpUrl("p.zip"), "--md5", md5});
        EXPECT_TRUE(o.Has("start 1")) << o.output;
        EXPECT_TRUE(o.Has("check 1")) << o.output;
        EXPECT_TRUE(o.Has("digest followed")) << o.output;
        EXPECT_TRUE(o.Has("files: update.zip")) << o.output;
        EXPECT_TRUE(ts::ReadFile(AppFile("update.zip")) == content_)
            << "update.zip differs from the package";

        EXPECT_EQ(Count("INFO : zip total size: " + std::to_string(c.size)), 1u);
        for (const std::string& p : c.plan) {
            std::string i = p.substr(0, 1), size = p.substr(3);
            EXPECT_EQ(Count("INFO : section " + i + " size: " + size), 1u) << p;
            EXPECT_EQ(Count("INFO : section " + i + " write size: " + size), 1u) << p;
        }
        EXPECT_EQ(CountPrefix("INFO : request renge: "), c.ranges.size());
        for (const std::string& r : c.ranges)
            EXPECT_EQ(Count("INFO : request renge: " + r), 1u);
        EXPECT_EQ(Count("INFO : dst file size: " + std::to_string(c.size)), 1u);
        EXPECT_EQ(Count("INFO : create CHttpDownload"), 1u);
        EXPECT_EQ(Count("INFO : destroy CHttpDownload"), 1u);
    }
}

// A response closed early is asked again from the first byte not on disk; the
// digest, following the section across the retry, is the package's.
TEST_F(Engine, ResumesPartialResponseAtTheRightByte) {
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o =
        Run({"--url",
             server.Url("p.zip?closeafter=102400&closestart=500000&closeend=750000&closetimes=1"),
             "--md5", md5});
    EXPECT_TRUE(o.Has("start 1")) << o.output;
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_TRUE(o.Has("digest followed")) << o.output;
    EXPECT_TRUE(ts::ReadFile(AppFile("update.zip")) == content_)
        << "update.zip differs from the package";
    auto log = Log();
    auto first = std::find(log.begin(), log.end(), "INFO : request renge: 500000-749999");
    auto retry = std::find(log.begin(), log.end(), "INFO : Transferred a partial file, need reTry");
    auto resumed = std::find(log.begin(), log.end(), "INFO : request renge: 602400-749999");
    ASSERT_NE(resumed, log.end());
    EXPECT_LT(first, retry);
    EXPECT_LT(retry, resumed);
    EXPECT_EQ(Count("INFO : Transferred a partial file, need reTry"), 1u);
}

// Three early ends use up a section's attempts; the run reports the first short
// section only and leaves nothing behind.
TEST_F(Engine, ThreePartialResponsesGiveShortSection) {
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o =
        Run({"--url", server.Url("p.zip?closeafter=10000&closestart=500000&closeend=750000"),
             "--md5", md5});
    EXPECT_TRUE(o.Has("start -4")) << o.output;
    EXPECT_TRUE(o.Has("files:")) << o.output;
    EXPECT_EQ(Count("INFO : Transferred a partial file, need reTry"), 3u);
    EXPECT_EQ(Count("INFO : download thread 2 finish."), 1u);
    EXPECT_EQ(Count("INFO : section 1 write size: 250000"), 1u);
    EXPECT_EQ(Count("INFO : section 2 write size: 30000"), 1u);
    EXPECT_EQ(Count("INFO : tempFile size is not enough. want size: 250000  actual size: 30000"),
              1u);
    EXPECT_EQ(CountPrefix("INFO : section 3 write size"), 0u);
}

// What servers get wrong ends in the result code it calls for, with nothing
// left on disk but what that code leaves.
TEST_F(Engine, ServerFaultsEndInTheirResultCodes) {
    struct Case {
        const char* name;
        std::string query;
        std::string result;  // the driver's lines
        std::string logLine;
    };
    const std::string size = "1000003";
    const Case cases[] = {
        {"no length", "p.zip?nolength=1", "start -1", "INFO : zip total size: -1"},
        {"HEAD longer than the file", "p.zip?headlength=1000103", "start -4",
         "INFO : tempFile size is not enough. want size: 250028  actual size: 249928"},
        {"HEAD shorter than the file", "p.zip?headlength=1000000", "check -5",
         "INFO : dst file size: 1000000"},
        // Both fall back to one stream of the package's first bytes.
        {"ranges ignored", "p.zip?ignorerange=1", "check 1", "INFO : dst file size: " + size},
        {"endless body", "p.zip?endless=1", "check 1", "INFO : dst file size: " + size},
        {"five redirects", "redirect/5/p.zip", "check 1", "INFO : dst file size: " + size},
        {"six redirects", "redirect/6/p.zip", "start -1",
         "INFO : get content leagth error, strerr: Number of redirects hit maximum amount"},
    };
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(box_.Path("engine.log").c_str());
        std::remove(AppFile("update.zip").c_str());
        Outcome o = Run({"--url", server.Url(c.query), "--md5", md5});
        EXPECT_TRUE(o.Has(c.result)) << o.output;
        EXPECT_GE(Count(c.logLine), 1u);
        EXPECT_TRUE(o.Has(c.result == "check 1" ? "files: update.zip" : "files:")) << o.output;
    }
    // A response without length is asked for once and not fetched.
    size_t gets = 0;
    for (const std::string& r : server.Requests())
        gets += r.find("nolength") != std::string::npos;
    EXPECT_EQ(gets, 1u);
}

// An error answer is never taken for the package: on the length query it is a
// length that cannot be had (-1, asked once), on a section a failed transfer
// whose error page is not written. Both servers, each status with its line.
TEST_F(Engine, ErrorAnswersAreNoPackage) {
    std::string md5 = Package("p.zip", 1000003);
    const int codes[] = {403, 404, 405, 500};
    ts::NginxOptions options;
    for (int code : codes) {
        const std::string c = std::to_string(code);
        // Every request, or the ranges of sections 1 to 3 (section 0 asks from byte 0).
        options.locations += "        location /all" + c + "/ { return " + c + "; }\n";
        options.locations += "        location /sect" + c + "/ { alias " +
                             ts::HostPath(box_.Path("www")) +
                             "/; if ($http_range ~ \"^bytes=[1-9]\") { return " + c + "; } }\n";
    }
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"), options);
    ASSERT_TRUE(nginx.Start());
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    for (int code : codes) {
        const std::string c = std::to_string(code);
        struct Case {
            std::string url;
            std::string result;
            std::string logLine;
            int failedSection;  // the first section logged short, or -1
        };
        const Case cases[] = {
            {server.Url("p.zip?headstatus=" + c), "start -1", "length query answered HTTP " + c,
             -1},
            {nginx.HttpUrl("all" + c + "/p.zip"), "start -1", "length query answered HTTP " + c,
             -1},
            {server.Url("p.zip?getstatus=" + c + "&statusstart=500000&statusend=750000"),
             "start -4", "download thread 2 answered HTTP " + c, 2},
            {nginx.HttpUrl("sect" + c + "/p.zip"), "start -4",
             "download thread 1 answered HTTP " + c, 1},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.url);
            std::remove(box_.Path("engine.log").c_str());
            const size_t asked = server.Requests().size();
            Outcome o = Run({"--url", k.url, "--md5", md5}, 60000);
            EXPECT_TRUE(o.Has(k.result)) << o.output;
            EXPECT_TRUE(o.Has("files:")) << o.output;
            EXPECT_EQ(Count("INFO : " + k.logLine), 1u);
            if (k.failedSection < 0) {
                EXPECT_EQ(Count("INFO : zip total size: 0"), 1u);
                EXPECT_EQ(CountPrefix("INFO : request renge: "), 0u);
                if (k.url.find("headstatus") != std::string::npos) {
                    EXPECT_EQ(server.Requests().size(), asked + 1);
                }
            } else {
                const std::string i = std::to_string(k.failedSection);
                // Not one byte of the error page reached the section.
                EXPECT_EQ(Count("INFO : section " + i + " write size: 0"), 1u);
                EXPECT_EQ(Count("INFO : download thread " + i +
                                " finish error, strerr: HTTP response code said error"),
                          1u);
            }
        }
    }
    // The fault server's error page on every request gives the same.
    Outcome o = Run({"--url", server.Url("p.zip?status=404"), "--md5", md5});
    EXPECT_TRUE(o.Has("start -1")) << o.output;
}

// The digest check: a wrong length found at the check, a package changed in
// place after the join (its digest is read again), a wrong or badly written
// digest, all deleting the package.
TEST_F(Engine, CheckRejectsWrongLengthAndDigest) {
    std::string md5 = Package("p.zip", 100000);
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    struct Case {
        std::vector<std::string> args;
        std::string result;
        std::string logLine;
    };
    const std::string wrong = "00000000000000000000000000000000";
    const Case cases[] = {
        {{"--md5", md5, "--cut-before-check", "1"}, "check -4", "INFO : dst file size: 99999"},
        {{"--md5", md5, "--flip-before-check", "60000"},
         "check -5\ndigest read",
         "INFO : zip file md5: "},
        {{"--md5", wrong}, "check -5", "INFO : zip file md5: " + md5 + " want md5: " + wrong},
        {{"--md5", " " + md5}, "check -5", "INFO : zip file md5: " + md5 + " want md5:  " + md5},
        {{"--md5", md5 + " "},
         "check -5",
         "INFO : zip file md5: " + md5 + " want md5: " + md5 + " "},
        {{}, "check -5", "INFO : zip file md5: " + md5 + " want md5: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result + " " + c.logLine);
        std::remove(box_.Path("engine.log").c_str());
        std::vector<std::string> args = {"--url", nginx.HttpUrl("p.zip")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = Run(args);
        EXPECT_TRUE(o.Has(c.result)) << o.output;
        EXPECT_TRUE(o.Has("downloaded 0 total 100000")) << o.output;
        EXPECT_TRUE(o.Has("files:")) << o.output;
        EXPECT_EQ(CountPrefix(c.logLine), 1u);
    }
}

TEST_F(Engine, HttpsNeedsTrustedCertificateForTheHost) {
    std::string md5 = Package("p.zip", 100000);
    ts::NginxOptions options;
    options.https = true;
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"), options);
    ASSERT_TRUE(nginx.Start());
    const std::string trust = "UPDATER_CA_FILE=" + nginx.CaFile();
    struct Case {
        std::string url;
        std::vector<std::string> env;
        std::string result;
        std::string named;   // what the TLS back end's reason must name, if anything
        std::string number;  // the back end's verdict number, where it gives one
    };
    const Case cases[] = {
        {nginx.HttpsUrl("p.zip"), {trust}, "check 1", "", ""},
        // CA not trusted: no issuer known (20 where the back end numbers it).
        {nginx.HttpsUrl("p.zip"), {}, "start -1", "", "20"},
        // Wrong host name: the certificate is fine, the name is not.
        {nginx.HttpsUrl("p.zip", ts::TlsOtherHost()), {trust}, "start -1", ts::TlsOtherHost(), "1"},
    };
    const std::string prefix = "INFO : get content leagth error, strerr: ";
    const std::string verdict = ", server certificate refused, detail: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + (c.env.empty() ? "" : c.env[0]));
        std::remove(box_.Path("engine.log").c_str());
        Outcome o = Run({"--url", c.url, "--md5", md5}, 60000, c.env);
        EXPECT_TRUE(o.Has(c.result)) << o.output;
        if (c.result == "start -1") {
            EXPECT_EQ(CountPrefix(prefix), 3u);
            // Each attempt: this program's verdict, then the back end's reason.
            size_t told = 0;
            std::string all;
            for (const std::string& line : Log()) {
                all += line + "\n";
                const size_t at = line.find(verdict);
                if (line.rfind(prefix, 0) != 0 || at == std::string::npos)
                    continue;
                const std::string reason = line.substr(at + verdict.size());
                const size_t number = reason.find(", verify result: ");
                told += reason.size() > 0 && reason.rfind("none", 0) != 0 &&
                        reason.find(c.named) != std::string::npos &&
                        (number == std::string::npos ||
                         reason.substr(number) == ", verify result: " + c.number);
            }
            EXPECT_EQ(told, 3u) << all;
        }
    }
    EXPECT_TRUE(ts::ReadFile(AppFile("update.zip")) == content_)
        << "update.zip differs from the package";
}

// The sections resume the length query's TLS session: one full handshake for
// the whole run. Each section has a connection of its own (a fresh handle,
// see GetContentLength). Under wine this cannot hold: its TLS provider never
// resumes a session (see wine-known-failures.txt).
TEST_F(Engine, SectionsResumeTheLengthQuerysTlsSession) {
    std::string md5 = Package("p.zip", 1000003);
    ts::NginxOptions options;
    options.https = true;
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"), options);
    ASSERT_TRUE(nginx.Start());
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        // nginx keeps its log open: this run's lines are those after the earlier ones.
        const size_t earlier = ts::ReadLines(nginx.AccessLog()).size();
        std::remove(AppFile("update.zip").c_str());
        Outcome o =
            Run({"--url", https ? nginx.HttpsUrl("p.zip") : nginx.HttpUrl("p.zip"), "--md5", md5},
                60000, {"UPDATER_CA_FILE=" + nginx.CaFile()});
        EXPECT_TRUE(o.Has("check 1")) << o.output;
        std::map<std::string, std::vector<std::string>> byConnection;
        std::string headConnection;
        size_t fullHandshakes = 0;
        std::vector<std::string> lines = ts::ReadLines(nginx.AccessLog());
        for (size_t i = earlier; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            std::string connection = line.substr(0, line.find(' '));
            std::string request = line.substr(line.find('"') + 1);
            if (byConnection[connection].empty() && line.find(" . ") != std::string::npos)
                ++fullHandshakes;
            byConnection[connection].push_back(request.substr(0, request.find(' ')));
            if (request.rfind("HEAD", 0) == 0)
                headConnection = connection;
        }
        EXPECT_EQ(byConnection.size(), 5u);
        EXPECT_EQ(byConnection[headConnection], (std::vector<std::string>{"HEAD"}));
        if (https) {
            EXPECT_EQ(fullHandshakes, 1u) << ts::ReadFile(nginx.AccessLog());
            EXPECT_EQ(lines.size() - earlier, 5u);
        }
    }
}

// A server that sends nothing: the watchdog ends the run after its first
// 5-second window, every section aborts, and no file remains.
TEST_F(Engine, StalledTransferEndsAfterFiveSeconds) {
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o = Run({"--url", server.Url("p.zip?stall=get"), "--md5", md5});
    EXPECT_TRUE(o.Has("start -4")) << o.output;
    EXPECT_TRUE(o.Has("files:")) << o.output;
    EXPECT_GE(o.seconds, 4.5);
    EXPECT_LT(o.seconds, 30.0);
    EXPECT_EQ(Count("INFO : check no data get duration 5s, exit download thread"), 1u);
    for (int i = 0; i < 4; ++i) {
        std::string t = "INFO : download thread " + std::to_string(i);
        EXPECT_EQ(Count(t + " finish error, strerr: " + kAbortText), 1u) << i;
        EXPECT_EQ(Count(t + " finish."), 1u) << i;
    }
}

// A server that drips a byte now and then, each section often enough for the
// 5-second watchdog, is ended as a stalled one once the sections together got
// less than 4 KiB in the window (shortened here from its 60 seconds), with
// the rate in the log; a pause in between does not count against the run.
TEST_F(Engine, SlowDripEndsTheRunOnceTheWindowHoldsTooLittle) {
    std::string md5 = Package("p.zip", 100000);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o = Run(
        {"--url", server.Url("p.zip?trickle=1:1500"), "--md5", md5, "--slow-window-ms", "4000"});
    EXPECT_TRUE(o.Has("start -4")) << o.output;
    EXPECT_GE(o.seconds, 3.5);
    EXPECT_LT(o.seconds, 30.0);
    EXPECT_EQ(CountPrefix("INFO : check download too slow: "), 1u);
    EXPECT_EQ(Count("INFO : check no data get duration 5s, exit download thread"), 0u);
    for (const std::string& line : Log()) {
        if (line.rfind("INFO : check download too slow: ", 0) == 0) {
            EXPECT_NE(line.find(" B/s), exit download thread"), std::string::npos) << line;
        }
    }

    // Paused for longer than the window: the drip window starts again once
    // the run resumes, and a package that then arrives fast completes.
    std::remove(box_.Path("engine.log").c_str());
    o = Run({"--url", server.Url("p.zip?trickle=25000:100"), "--md5", md5, "--slow-window-ms",
             "3000", "--pause-at", "1", "--hold", "4000"});
    EXPECT_TRUE(o.Has("start 1")) << o.output;
    EXPECT_EQ(CountPrefix("INFO : check download too slow: "), 0u);
}

// A length query that is never answered cannot hold the update: three bounded
// attempts, then -1. Each attempt's limit is shortened: the test is about the
// attempts, not the length of one.
TEST_F(Engine, UnansweredLengthQueryEndsTheRun) {
    Package("p.zip", 1000);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o =
        Run({"--url", server.Url("p.zip?stall=head"), "--waits", "lengthQueryLimitMs=1000"}, 90000);
    EXPECT_TRUE(o.Has("start -1")) << o.output;
    EXPECT_LT(o.seconds, 60.0);
    EXPECT_EQ(CountPrefix("INFO : get content leagth error, strerr: Timeout was reached"), 3u);
}

// A stop ends the run with -7 and keeps the section files; a stop while paused
// too; the retry on the same engine plans afresh, drops the old section files
// and succeeds.
TEST_F(Engine, StopKeepsSectionFilesAndRetrySucceeds) {
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    const std::vector<std::vector<std::string>> stops = {
        {"--stop-at", "200000"},
        {"--pause-at", "200000", "--hold", "1500", "--then", "stop"},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop[0]);
        std::remove(box_.Path("engine.log").c_str());
        std::remove(AppFile("update.zip").c_str());
        std::vector<std::string> args = {
            "--url", server.Url("p.zip?trickle=16384:50"), "--md5", md5, "--runs", "2"};
        args.insert(args.end(), stop.begin(), stop.end());
        Outcome o = Run(args);
        size_t firstRun = o.output.find("start -7\n");
        EXPECT_NE(firstRun, std::string::npos) << o.output;
        EXPECT_NE(o.output.find("files: update.td0 update.td1 update.td2 update.td3\n", firstRun),
                  std::string::npos)
            << o.output;
        EXPECT_NE(o.output.find("start 1\ncheck 1\n", firstRun), std::string::npos) << o.output;
        EXPECT_TRUE(o.Has("files: update.zip")) << o.output;
        EXPECT_TRUE(ts::ReadFile(AppFile("update.zip")) == content_)
            << "update.zip differs from the package";
        EXPECT_EQ(Count("INFO : stop download enter"), 1u);
        EXPECT_EQ(Count("INFO : stop download avtive by user"), 1u);
        EXPECT_EQ(CountPrefix("INFO : section 0 size: 250000"), 2u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Count("INFO : download thread " + std::to_string(i) +
                            " finish error, strerr: " + kAbortText),
                      1u);
        }
    }
}

// A stop while the length query waits for a server that never answers ends the
// run at once, before any section is asked for.
TEST_F(Engine, StopDuringLengthQueryEndsTheRunAtOnce) {
    Package("p.zip", 1000);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o = Run({"--url", server.Url("p.zip?stall=head"), "--stop-at", "0"});
    EXPECT_TRUE(o.Has("start -7")) << o.output;
    EXPECT_LT(o.seconds, 8.0);
    EXPECT_EQ(Count("INFO : stop download avtive by user"), 1u);
    EXPECT_EQ(CountPrefix("INFO : get content leagth error, strerr: "), 1u);
    EXPECT_EQ(CountPrefix("INFO : section "), 0u);
}

// A stop asked for before a run stays pending and ends the next run at once;
// the run after that is not affected.
TEST_F(Engine, PendingStopEndsTheNextRunOnly) {
    std::string md5 = Package("p.zip", 100000);
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    Outcome o = Run({"--url", nginx.HttpUrl("p.zip"), "--md5", md5, "--stop-first", "--runs", "2"});
    EXPECT_NE(o.output.find("start -7\n"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("start 1\ncheck 1\n"), std::string::npos) << o.output;
}

// A long pause is never taken for a stall; the run completes after the resume.
TEST_F(Engine, SixtySecondPauseDoesNotEndTheRun) {
    std::string md5 = Package("p.zip", 1000003);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    Outcome o = Run({"--url", server.Url("p.zip?trickle=16384:50"), "--md5", md5, "--pause-at",
                     "100000", "--hold", "60000"},
                    150000);
    EXPECT_TRUE(o.Has("start 1")) << o.output;
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_GE(o.seconds, 60.0);
    EXPECT_EQ(Count("INFO : check no data get duration 5s, exit download thread"), 0u);
    // The second pause request changes nothing.
    EXPECT_EQ(Count("INFO : download pause[1]"), 1u);
    EXPECT_EQ(Count("INFO : download pause[0]"), 1u);
}

// A pause before any data has come (the sections start paused) outlasts the
// first watchdog window without ending the run.
TEST_F(Engine, PauseBeforeFirstDataOutlastsFirstWindow) {
    std::string md5 = Package("p.zip", 1000003);
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    Outcome o =
        Run({"--url", nginx.HttpUrl("p.zip"), "--md5", md5, "--pause-at", "0", "--hold", "7000"});
    EXPECT_TRUE(o.Has("start 1")) << o.output;
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_GE(o.seconds, 7.0);
    EXPECT_EQ(Count("INFO : check no data get duration 5s, exit download thread"), 0u);
}

// Files the engine cannot create or write end the run with the code for it.
TEST_F(Engine, UnwritableFilesEndInTheirResultCodes) {
    std::string md5 = Package("p.zip", 100000);
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    struct Case {
        const char* blocked;  // made a folder that cannot be removed
        std::string result;
        std::string logLine;
    };
    const Case cases[] = {
        {"update.td0", "start -4", "INFO : open write file failed, strerr: Is a directory"},
        {"update.td", "start -2", "INFO : update zip download finish"},
        {"update.zip", "check -8",
         "INFO : rename update file failed. [" + ts::SystemPath(AppFile("update.zip")) + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        std::remove(box_.Path("engine.log").c_str());
        ts::WriteFile(AppFile(std::string(c.blocked) + "/keep"), "x");
        Outcome o = Run({"--url", nginx.HttpUrl("p.zip"), "--md5", md5});
        EXPECT_TRUE(o.Has(c.result)) << o.output;
        EXPECT_TRUE(o.Has(std::string("files: ") + c.blocked)) << o.output;
        EXPECT_EQ(Count(c.logLine), 1u) << ts::ReadFile(box_.Path("engine.log"));
        std::filesystem::remove_all(AppFile(c.blocked));
    }
}

// An updater folder that its user may not write to still ends in the short
// section's code, and the log says why, where it happened.
TEST_F(Engine, AnUnwritableFolderIsLoggedWithTheSystemsReason) {
    if (!ts::IsSuperUser())
        GTEST_SKIP() << "needs root to run the engine as a user who may not write its folder";
    std::string md5 = Package("p.zip", 100000);
    ts::Nginx nginx(box_.Path("www"), box_.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    const std::string uid = std::to_string(42000 + getpid() % 20000);
    const std::string logs = box_.Path("their-log");
    ASSERT_TRUE(ts::MakeFolders(logs));
    ASSERT_TRUE(ts::ChangeOwner(logs, static_cast<unsigned>(std::stoul(uid))));
    ASSERT_EQ(chmod(box_.Root().c_str(), 0755), 0);
    ts::RunResult r =
        ts::RunProgram({ts::BinDir() + "/run-as", uid, driver_, "--log", logs + "/engine.log",
                        "--url", nginx.HttpUrl("p.zip"), "--md5", md5},
                       60000);
    EXPECT_TRUE(r.finished);
    EXPECT_NE(r.output.find("start -4\n"), std::string::npos) << r.output;
    std::string log = ts::ReadFile(logs + "/engine.log");
    EXPECT_NE(log.find("|INFO : open write file failed, strerr: Permission denied\n"),
              std::string::npos)
        << log;
}

// A FIFO at the name of the combined file, or put in place of a section file
// while the run waits for that section's data, is no file to write: the run
// fails with the code of that file instead of blocking in its open for good.
TEST_F(Engine, AFifoAmongTheFilesFailsTheRunInsteadOfHoldingIt) {
    std::string md5 = Package("p.zip", 100000);
    ts::FaultServer server(box_.Path("www"), box_.Path("fault"));
    ASSERT_TRUE(server.Start());
    {
        SCOPED_TRACE("update.td");
        if (!ts::MakeFifo(AppFile("update.td")))
            GTEST_SKIP() << "Windows has no FIFOs: no file can be one";
        Outcome o = Run({"--url", server.Url("p.zip"), "--md5", md5});
        EXPECT_TRUE(o.Has("start -2")) << o.output;
        std::remove(AppFile("update.td").c_str());
    }
    {
        SCOPED_TRACE("update.td3");
        std::remove(box_.Path("engine.log").c_str());
        std::string gate = box_.Path("www/gate");
        std::string url = server.Url("p.zip?waitfile=gate&waitstart=75000");
        std::thread swap([&] {
            // Once the last section has asked for its range its old file is
            // gone; the FIFO takes its place before the first byte comes.
            ts::WaitFor(
                [&] {
                    for (const std::string& r : server.Requests())
                        if (r.find("waitfile") != std::string::npos &&
                            r.find("bytes=75000-") != std::string::npos)
                            return true;
                    return false;
                },
                20000);
            ts::MakeFifo(AppFile("update.td3"));
            ts::WriteFile(gate, "");
        });
        Outcome o = Run({"--url", url, "--md5", md5});
        swap.join();
        EXPECT_TRUE(o.Has("start -4")) << o.output;
        EXPECT_EQ(CountPrefix("INFO : open write file failed, strerr: "), 1u);
        std::remove(AppFile("update.td3").c_str());
    }
}

}  // namespace

namespace {

// The command-line tool installed in its own folder of a sandbox, and nginx
// serving a package for it to fetch.
class FetchPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        tool_ = box_.InstallProgram("fetch-package", "tool", "fetch-package");
        ASSERT_TRUE(ts::WriteFile(box_.Path("www/p.zip"), content_));
        ASSERT_TRUE(nginx_.Start());
    }

    ts::Sandbox box_;
    std::string tool_;
    const std::string content_ = std::string(300001, 'p');
    ts::Nginx nginx_{box_.Path("www"), box_.Path("nginx")};
};

// The command-line tool: one run and check from its own folder, the result
// code and text printed, and exit 0 only on success.
TEST_F(FetchPackage, ReportsResultAndExitsZeroOnlyOnSuccess) {
    ts::RunResult bad = ts::RunProgram(
        {tool_, "--url", nginx_.HttpUrl("p.zip"), "--md5", std::string(32, '0')}, 60000);
    EXPECT_TRUE(bad.finished);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.output.find("result -5 get zip md5 wrong\n"), std::string::npos) << bad.output;
    EXPECT_FALSE(ts::FileExists(box_.Path("tool/update.zip")));

    // Values may also come after an equals sign.
    ts::RunResult good = ts::RunProgram(
        {tool_, "--url=" + nginx_.HttpUrl("p.zip"), "--md5=" + Md5Hex(content_)}, 60000);
    EXPECT_TRUE(good.finished);
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("result 1 ok\n"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("after last byte "), std::string::npos) << good.output;
    EXPECT_TRUE(ts::ReadFile(box_.Path("tool/update.zip")) == content_);
    // Not on a terminal: no progress line.
    EXPECT_EQ(good.output.find('\r'), std::string::npos) << good.output;

    // Wrong command lines name what is wrong and download nothing.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } wrong[] = {
        {{"--url", nginx_.HttpUrl("p.zip")}, "usage: fetch-package"},
        {{"--url", nginx_.HttpUrl("p.zip"), "--md5"}, "fetch-package: --md5 needs a value"},
        {{"--url", nginx_.HttpUrl("p.zip"), "--md5", "0", "--fast"},
         "fetch-package: unknown option: --fast"},
        {{"--link=" + nginx_.HttpUrl("p.zip"), "--md5=0"},
         "fetch-package: unknown option: --link="},
    };
    for (const auto& w : wrong) {
        std::vector<std::string> argv = {tool_};
        argv.insert(argv.end(), w.args.begin(), w.args.end());
        ts::RunResult r = ts::RunProgram(argv, 10000);
        EXPECT_EQ(r.exitCode, 2) << w.says;
        EXPECT_NE(r.output.find(w.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("result "), std::string::npos) << r.output;
    }
}

// On a terminal, the progress line is redrawn in place and ends complete.
TEST_F(FetchPackage, OnATerminalTheProgressLineIsRedrawnInPlace) {
    ts::RunResult shown;
    if (!ts::RunOnTerminal({tool_, "--url", nginx_.HttpUrl("p.zip"), "--md5", Md5Hex(content_)},
                           60000, shown))
        GTEST_SKIP() << "no terminal whose screen a test can read here";
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("\r293 KiB of 293 KiB  "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(" 0:00 left"), std::string::npos) << shown.output;
}

}  // namespace
