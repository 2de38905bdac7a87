// A server or proxy that ignores byte ranges: the sections end at their first
// answer and the package comes once, in one stream, with the usual checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "download/RangeCheck.h"
#include "tests/download/EngineRun.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Nginx.h"
#include "tests/support/Process.h"

namespace ts = testing_support;
using engine_test::EngineRun;
using engine_test::Outcome;

namespace {

const char kOneStream[] = "INFO : server ignores byte ranges, fetching the package in one stream";

size_t CountIf(const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(OneStream, ServerThatIgnoresRangesGivesThePackageOnce) {
    struct Case {
        const char* name;
        std::string query;
        size_t streamGets;  // whole-package requests after the four sections
        size_t retries;
    } cases[] = {
        {"200 to every range", "p.zip?ignorerange=1", 1, 0},
        // The stream's first try is cut short: it starts again from its first byte.
        {"stream cut once", "p.zip?ignorerange=1&closeafter=300000&closewhole=1&closetimes=1", 2,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun e;
        std::string md5 = e.Package("p.zip", 1000003);
        ts::FaultServer server(e.box.Path("www"), e.box.Path("fault"));
        ASSERT_TRUE(server.Start());
        Outcome o = e.Run({"--url", server.Url(c.query), "--md5", md5});
        EXPECT_TRUE(o.Has("start 1")) << o.output;
        EXPECT_TRUE(o.Has("check 1")) << o.output;
        EXPECT_TRUE(o.Has("downloaded 1000003 total 1000003")) << o.output;
        EXPECT_TRUE(o.Has("files: update.zip")) << o.output;
        EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
        EXPECT_EQ(e.Count(kOneStream), 1u);
        EXPECT_EQ(e.Count("INFO : Transferred a partial file, need reTry"), c.retries);
        std::vector<std::string> requests = server.Requests();
        EXPECT_EQ(CountIf(requests, "HEAD "), 1u);
        // A section may end before its request is out; none asks twice.
        EXPECT_LE(CountIf(requests, " bytes="), 4u);
        EXPECT_EQ(CountIf(requests, " -"), 1u + c.streamGets);
    }
}

// A proxy that strips Range in front of a real server: every section gets a
// 200, and the package still arrives whole.
TEST(OneStream, ProxyThatDropsRangeInFrontOfNginx) {
    EngineRun e;
    std::string md5 = e.Package("p.zip", 3000017);
    ts::Nginx nginx(e.box.Path("www"), e.box.Path("nginx"));
    ASSERT_TRUE(nginx.Start());
    std::string portFile = e.box.Path("proxy.port");
    ts::Child proxy;
    ASSERT_TRUE(proxy.Start(
        {"/usr/bin/python3", ts::SourceDir() + "/tests/fixtures/range_dropping_proxy.py",
         "--target", std::to_string(nginx.httpPort()), "--port-file", portFile},
        std::string(), e.box.Path("proxy.out")));
    ASSERT_TRUE(ts::WaitFor([&] { return ts::FileExists(portFile); }, 10000));
    std::string url = "http://127.0.0.1:" + ts::ReadFile(portFile) + "/p.zip";
    Outcome o = e.Run({"--url", url, "--md5", md5});
    EXPECT_TRUE(o.Has("check 1")) << o.output;
    EXPECT_TRUE(ts::ReadFile(e.AppFile("update.zip")) == e.content);
    EXPECT_EQ(e.Count(kOneStream), 1u);
    std::vector<std::string> access = ts::ReadLines(nginx.AccessLog());
    EXPECT_GE(CountIf(access, "\"GET /p.zip HTTP/1.1\" 200"), 2u)
        << ts::ReadFile(nginx.AccessLog());
    EXPECT_EQ(CountIf(access, " 206"), 0u);
}

// The bytes a 206 claims to carry.
TEST(OneStream, ContentRangeIsReadStrictly) {
    struct Row {
        const char* value;
        bool ok;
        int64_t first, last;
    } rows[] = {
        {"bytes 0-99/1000", true, 0, 99}, {"bytes 500000-749999/*", true, 500000, 749999},
        {"BYTES 5-5/6", true, 5, 5},      {"bytes 9-3/10", false, 0, 0},
        {"bytes */1000", false, 0, 0},    {"bytes 1-2", false, 0, 0},
        {"items 1-2/3", false, 0, 0},     {"bytes 99999999999999999999-1/2", false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        int64_t first = -1, last = -1;
        ASSERT_EQ(ParseContentRange(r.value, first, last), r.ok);
        if (r.ok) {
            EXPECT_EQ(first, r.first);
            EXPECT_EQ(last, r.last);
        }
    }
}

}  // namespace
