// Resumed downloads: a run that failed, was stopped or was killed leaves its
// sections and a record, and the next run of the same package asks the server
// only for the rest, as long as the server still has that package.
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "download/ResumeRecord.h"
#include "tests/download/EngineRun.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Process.h"

namespace ts = testing_support;
using engine_test::EngineRun;
using engine_test::Outcome;

namespace {

struct Request {
    std::string method;
    int64_t first = -1, last = -1;  // -1: no Range
    std::string ifRange;
};

// The fault server's request lines from index from on.
std::vector<Request> RequestsFrom(const ts::FaultServer& server, size_t from) {
    std::vector<Request> out;
    std::vector<std::string> lines = server.Requests();
    for (size_t i = from; i < lines.size(); ++i) {
        Request r;
        const std::string& l = lines[i];
        r.method = l.substr(0, l.find(' '));
        size_t range = l.find(" bytes=");
        if (range != std::string::npos)
            std::sscanf(l.c_str() + range, " bytes=%lld-%lld",
                        reinterpret_cast<long long*>(&r.first),
                        reinterpret_cast<long long*>(&r.last));
        size_t ifRange = l.find(" if-range=");
        if (ifRange != std::string::npos)
            r.ifRange = l.substr(ifRange + 10);
        out.push_back(r);
    }
    return out;
}

int64_t SectionBytes(const EngineRun& e) {
    int64_t sum = 0;
    std::error_code ec;
    for (int i = 0; i < 4; ++i) {
        uintmax_t s = std::filesystem::file_size(e.AppFile("update.td" + std::to_string(i)), ec);
        sum += ec ? 0 : static_cast<int64_t>(s);
    }
    return sum;
}

// The first run is cut by the server going down at 40% of the package; the
// second, once the server is back, asks each section only for what it lacks,
// with the validator, and the package verifies.
TEST(Resume, SixtyFourMiBCutAtFortyPercentAsksOnlyForTheRest) {
    const int64_t size = 64 << 20, cut = size * 4 / 10;
    EngineRun e;
    const std::string md5 = e.Package("p.zip", size);
    ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
    server.SetArguments({"--cut-after", std::to_string(cut)});
    ASSERT_TRUE(server.Start());
    const std::string url = server.Url("p.zip");
    Outcome first = e.Run({"--url", url, "--md5", md5, "--resume"});
    EXPECT_TRUE(first.Has("start -4")) << first.output;
    EXPECT_TRUE(ts::FileExists(e.AppFile("update.td.resume"))) << first.output;
    EXPECT_EQ(SectionBytes(e), cut) << "every byte received stays";

    const int port = server.port();
    server.Stop();
    server.SetArguments({});
    const size_t before = server.Requests().size();
    ASSERT_TRUE(server.Start(port));
    std::remove(e.box.Path("engine.log").c_str());
    Outcome second = e.Run({"--url", url, "--md5", md5, "--resume"});
    EXPECT_TRUE(second.Has("check 1")) << second.output;
    EXPECT_TRUE(second.Has("files: update.zip")) << second.output;
    EXPECT_TRUE(second.Has("downloaded " + std::to_string(size) + " total " + std::to_string(size)))
        << second.output;
    EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
    EXPECT_EQ(
        e.Count("INFO : resume: keeping " + std::to_string(cut) + " bytes of an earlier download"),
        1u);

    int64_t asked = 0;
    size_t gets = 0;
    for (const Request& r : RequestsFrom(server, before)) {
        if (r.method != "GET")
            continue;
        ++gets;
        ASSERT_GE(r.first, 0);
        EXPECT_FALSE(r.ifRange.empty()) << "each resumed range names its validator";
        asked += r.last - r.first + 1;
    }
    // A section that the first run had whole asks for nothing.
    EXPECT_LE(gets, 4u);
    EXPECT_GE(gets, 1u);
    EXPECT_EQ(asked, size - cut) << "only the missing bytes were asked for";
    std::printf("64 MiB resume: kept %lld bytes, asked %lld in the second run\n",
                static_cast<long long>(cut), static_cast<long long>(asked));
}

// A run killed with signal 9 mid-download leaves flushed sections and the
// record: the next start goes on from there.
TEST(Resume, AKilledRunIsResumedByTheNextStart) {
    EngineRun e;
    const int64_t size = 4 << 20;
    const std::string md5 = e.Package("p.zip", size);
    ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
    server.SetArguments({"--slow", "16384:20"});
    ASSERT_TRUE(server.Start());
    const std::string url = server.Url("p.zip");
    ts::Child run;
    ASSERT_TRUE(run.Start(
        {e.driver, "--log", e.box.Path("engine.log"), "--url", url, "--md5", md5, "--resume"},
        std::string(), e.box.Path("killed.out")));
    ASSERT_TRUE(ts::WaitFor([&] { return SectionBytes(e) >= size / 4; }, 30000));
    run.Kill();
    ASSERT_TRUE(run.Wait(5000));
    const int64_t kept = SectionBytes(e);
    ASSERT_LT(kept, size);
    ASSERT_TRUE(ts::FileExists(e.AppFile("update.td.resume")));

    const size_t before = server.Requests().size();
    Outcome o = e.Run({"--url", url, "--md5", md5, "--resume"});
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
    EXPECT_EQ(
        e.Count("INFO : resume: keeping " + std::to_string(kept) + " bytes of an earlier download"),
        1u);
    int64_t asked = 0;
    for (const Request& r : RequestsFrom(server, before))
        asked += r.method == "GET" ? r.last - r.first + 1 : 0;
    EXPECT_EQ(asked, size - kept);
}

// A stopped run keeps its sections too, and the retry on the same engine (as
// the window's retry button does) goes on from them.
TEST(Resume, AStoppedRunIsResumedByTheRetry) {
    EngineRun e;
    const int64_t size = 2 << 20;
    const std::string md5 = e.Package("p.zip", size);
    ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
    server.SetArguments({"--slow", "16384:20"});
    ASSERT_TRUE(server.Start());
    Outcome o = e.Run({"--url", server.Url("p.zip"), "--md5", md5, "--resume", "--runs", "2",
                       "--stop-at", "300000"});
    EXPECT_TRUE(o.Has("start -7")) << o.output;
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
    size_t keeping = 0;
    for (const std::string& l : e.Log())
        keeping += l.rfind("INFO : resume: keeping ", 0) == 0 &&
                   l != "INFO : resume: keeping 0 bytes of an earlier download";
    EXPECT_EQ(keeping, 1u);
}

// Whatever does not match the kept sections starts the run from nothing: the
// second run asks every section whole (or, for a 200 to a resumed range, asks
// again whole after that answer), and the package still verifies.
TEST(Resume, WhatDoesNotMatchStartsFromNothing) {
    struct Case {
        const char* name;
        const char* query;
        std::function<void(EngineRun&)> change;
        bool otherDigestText;
        std::string logLine;
    } cases[] = {
        {"new ETag on the server", "",
         [](EngineRun& e) {
             // Same bytes, a new modification time: another validator.
             auto p = e.box.Path("www/p.zip");
             std::filesystem::last_write_time(
                 p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
         },
         false,
         "INFO : resume: the earlier download is not kept, the package changed on the server; "
         "starting from nothing"},
        {"another digest asked for", "", [](EngineRun&) {}, true,
         "INFO : resume: the earlier download is not kept, it is of another package; starting "
         "from nothing"},
        {"unreadable record", "",
         [](EngineRun& e) { ts::WriteFile(e.AppFile("update.td.resume"), "garbage\n"); }, false,
         "INFO : resume: the earlier download is not kept, its record cannot be read; starting "
         "from nothing"},
        {"section file longer than its range", "",
         [](EngineRun& e) { ts::WriteFile(e.AppFile("update.td1"), std::string(250001, 'x')); },
         false,
         "INFO : resume: the earlier download is not kept, a section file is longer than its "
         "range; starting from nothing"},
        {"200 to If-Range", "?ifrangefails=1", [](EngineRun&) {}, false,
         "INFO : resume: the server sent other bytes than the kept sections' rest; starting from "
         "nothing"},
    };
    const int64_t size = 1000003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun e;
        std::string md5 = e.Package("p.zip", size);
        ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
        server.SetArguments({"--cut-after", "400000"});
        ASSERT_TRUE(server.Start());
        const std::string url = server.Url(std::string("p.zip") + c.query);
        Outcome first = e.Run({"--url", url, "--md5", md5, "--resume"});
        ASSERT_TRUE(first.Has("start -4")) << first.output;
        ASSERT_TRUE(ts::FileExists(e.AppFile("update.td.resume")));
        c.change(e);
        const int port = server.port();
        server.Stop();
        server.SetArguments({});
        const size_t before = server.Requests().size();
        ASSERT_TRUE(server.Start(port));
        std::remove(e.box.Path("engine.log").c_str());
        if (c.otherDigestText)
            for (char& ch : md5)
                ch = static_cast<char>(toupper(ch));
        Outcome o = e.Run({"--url", url, "--md5", md5, "--resume"});
        EXPECT_TRUE(o.Has("check 1")) << o.output;
        EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
        EXPECT_EQ(e.Count(c.logLine), 1u);
        EXPECT_GE(e.Count("INFO : request renge: 0-249999"), 1u) << "section 0 asked whole";
        std::vector<Request> fresh;
        for (const Request& r : RequestsFrom(server, before))
            if (r.method == "GET" && r.ifRange.empty())
                fresh.push_back(r);
        ASSERT_EQ(fresh.size(), 4u);
        int64_t asked = 0;
        for (const Request& r : fresh)
            asked += r.last - r.first + 1;
        EXPECT_EQ(asked, size);
    }
}

// Resume off: a failed run leaves nothing, and the next one asks for
// everything, with no validator and no record, as a plain run does.
TEST(Resume, OffKeepsNothing) {
    EngineRun e;
    const int64_t size = 1000003;
    const std::string md5 = e.Package("p.zip", size);
    ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
    server.SetArguments({"--cut-after", "400000"});
    ASSERT_TRUE(server.Start());
    Outcome first = e.Run({"--url", server.Url("p.zip"), "--md5", md5});
    EXPECT_TRUE(first.Has("start -4")) << first.output;
    EXPECT_TRUE(first.Has("files:")) << first.output;
    for (const std::string& l : e.Log())
        EXPECT_EQ(l.find("resume"), std::string::npos) << l;
    for (const Request& r : RequestsFrom(server, 0))
        EXPECT_TRUE(r.ifRange.empty());
}

// The record names the package by its URL without the start time that the
// job appends, and reads back exactly what was written.
TEST(Resume, RecordNamesThePackageWithoutTheTime) {
    const std::pair<const char*, const char*> urls[] = {
        {"http://h/p.zip?1734760000", "http://h/p.zip"},
        {"http://h/p.zip?v=2&1734760000", "http://h/p.zip?v=2"},
        {"http://h/p.zip?v=2", "http://h/p.zip?v=2"},
        {"http://h/p.zip?", "http://h/p.zip?"},
        {"http://h/p.zip", "http://h/p.zip"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(UrlWithoutTimeSuffix(u.first), u.second) << u.first;

    ts::Sandbox box;
    ResumeRecord r;
    r.url = "http://h/a b\\n\nc";
    r.length = 67108864;
    r.etag = "\"5f-1\"";
    r.lastModified = "Mon, 21 Dec 2026 06:00:00 GMT";
    r.md5 = "ABC";
    const std::string path = box.Path("update.td.resume");
    ASSERT_TRUE(r.Save(path));
    ResumeRecord back;
    ASSERT_TRUE(ResumeRecord::Load(path, back));
    EXPECT_EQ(back.url, r.url);
    EXPECT_EQ(back.length, r.length);
    EXPECT_EQ(back.etag, r.etag);
    EXPECT_EQ(back.lastModified, r.lastModified);
    EXPECT_EQ(back.md5, r.md5);
    EXPECT_EQ(r.IfRangeValue(), r.etag);
    r.etag = "W/" + r.etag;
    EXPECT_EQ(r.IfRangeValue(), r.lastModified) << "a weak ETag cannot name a range";
    ts::WriteFile(path, ts::ReadFile(path) + "more\n");
    EXPECT_FALSE(ResumeRecord::Load(path, back));
}

}  // namespace
