// The optional download features in the real updater and its window: a
// resumed update, the one-stream fallback and a refused unsigned package; and
// a plain run, without any of them, compared with the recording of the same
// run made before they existed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/gui/UpdaterRun.h"

using namespace testing_support;
using namespace ui_test;

namespace {

namespace fs = std::filesystem;

struct Pages {
    Pages()
        : confirm(SkinFile(L"UpdaterWnd", 1)),
          failed(SkinFile(L"UpdaterWnd", 1)),
          finish(SkinFile(L"UpdaterWnd", 1)) {
        confirm.Apply([](CPaintManagerUI& pm) {
            pm.FindControl(L"closeButton")->SetVisible(false);
            pm.FindControl(L"cancelButton")->SetVisible(false);
            pm.FindControl(L"updateButton")->SetPadding(180, 18, 0, 0);
        });
        failed.Apply([](CPaintManagerUI& pm) {
            SelectPage(pm, 1);
            pm.FindControl(L"dp_tipDownload")->SetVisible(false);
            pm.FindControl(L"dp_tipFailed")->SetVisible(true);
            pm.FindControl(L"downloadProgress")->SetVisible(false);
            pm.FindControl(L"downloadPercent")->SetVisible(false);
            pm.FindControl(L"retryButton")->SetVisible(true);
        });
        finish.Apply([](CPaintManagerUI& pm) { SelectPage(pm, 2); });
    }
    SkinLayout confirm, failed, finish;
};

bool Shows(const UpdaterRun& run, unsigned long xid, const SkinLayout& page, const wchar_t* name,
           int timeoutMs = 10000) {
    return run.WaitForLook(xid, page, page.Pos(name), timeoutMs);
}

// Adds elements to the product configuration the run installed.
void AddToConfig(UpdaterRun& run, const std::string& elements) {
    std::string path = run.box.Path("P/ver2/Updater/ProductConfig.xml");
    std::string xml = ReadFile(path);
    xml.insert(xml.find("</Product>"), elements);
    WriteFile(path, xml);
}

const std::vector<std::pair<std::string, std::string>> kSmall = {{"data/file.txt", "v2"}};

// A package of a few MiB that does not compress, so that a cut falls in it.
std::vector<std::pair<std::string, std::string>> Large() {
    std::string noise;
    uint32_t v = 4242;
    for (int i = 0; i < 3 << 20; ++i) {
        v = v * 1103515245u + 12345u;
        noise += static_cast<char>(v >> 24);
    }
    return {{"data/file.txt", "v2"}, {"data/big.bin", noise}};
}

std::vector<std::string> Args(const std::string& md5, const std::string& url,
                              const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"-url=" + url, "-md5=" + md5, "-forcedupdate=1",
                                  "-version_info=1.0,2.0", "-pagecallparam=--from-update"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Clicks through a forced update that succeeds, from the confirm page.
void UpdateAndRestart(UpdaterRun& run, const Pages& pages, unsigned long wnd) {
    ASSERT_TRUE(Shows(run, wnd, pages.finish, L"restartButton", 30000)) << run.Log();
    ASSERT_TRUE(run.Click(wnd, pages.finish.Center(L"restartButton")));
    EXPECT_EQ(0, run.Wait()) << run.Log();
    EXPECT_EQ("v2", ReadFile(run.box.Path("P/data/file.txt")));
}

// ---- the plain run and its recording -------------------------------------

// What a whole run did, in a form that does not change from run to run:
// the requests the server saw, the log lines (without time and line number),
// the files left in the install tree and the client's messages; the parts
// that come from the threads' order are sorted.
std::string Describe(UpdaterRun& run) {
    const std::string root = run.box.Root();
    const std::string port = std::to_string(run.server->port());
    auto normal = [&](std::string s) {
        for (size_t at; (at = s.find(root)) != std::string::npos;)
            s.replace(at, root.size(), "<root>");
        s = std::regex_replace(s, std::regex("127\\.0\\.0\\.1:" + port), "127.0.0.1:<port>");
        s = std::regex_replace(s, std::regex("\\?[0-9]{9,}"), "?<time>");
        s = std::regex_replace(s, std::regex("client-[0-9]+\\.exe"), "client-<pid>.exe");
        // The package is zipped anew for each run, with the time in it.
        s = std::regex_replace(s, std::regex("[0-9a-f]{32}"), "<md5>");
        return s;
    };
    std::vector<std::string> requests;
    for (const std::string& r : run.server->Requests())
        requests.push_back(normal(r));
    std::vector<std::string> log;
    for (const std::string& f : run.box.LogFiles("shop")) {
        for (const std::string& line : ReadLines(f)) {
            // date time|file|line|LEVEL : message -> file|LEVEL : message
            size_t a = line.find('|'), b = line.find('|', a + 1), c = line.find('|', b + 1);
            if (c == std::string::npos)
                continue;
            log.push_back(normal(line.substr(a + 1, b - a) + line.substr(c + 1)));
        }
    }
    // The install tree and the log folder; the programs' own sizes are the
    // build's, not the run's.
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* top : {"P", "data"}) {
        for (auto it = fs::recursive_directory_iterator(run.box.Path(top), ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            std::string name = normal(it->path().string());
            // A log file is named for the time of its run.
            if (name.find("/log/") != std::string::npos)
                name = std::regex_replace(name, std::regex("[0-9]+"), "#");
            const std::string base = it->path().filename().string();
            const bool program = base == "updater" || base == "launch.exe" ||
                                 base.find(".so") != std::string::npos || base.find("client-") == 0;
            if (!program && it->path().parent_path().filename() != "Updater" &&
                name.find("/log/") == std::string::npos)
                name += " " + std::to_string(it->file_size(ec));
            else if (!program && base == "update.zip")
                name += " " + std::to_string(it->file_size(ec));
            files.push_back(name);
        }
    }
    for (auto* v : {&requests, &log, &files})
        std::sort(v->begin(), v->end());
    std::string out;
    auto section = [&](const char* name, const std::vector<std::string>& lines) {
        out += std::string("[") + name + "]\n";
        for (const std::string& l : lines)
            out += l + "\n";
    };
    section("requests", requests);
    section("log", log);
    section("files", files);
    section("client pipe", run.PipeMessages());
    return out;
}

// A whole forced update of a product that asks for none of the features:
// every request, log line and file is what it was before they existed. The
// recording (plain-run.txt) was made with the updater of that time; to make
// it again after a deliberate change of the plain run, run this test with
// PLAIN_RUN_RECORD=1 (and PLAIN_RUN_UPDATER=<folder with updater, libdui.so,
// libunzip.so> to record another build).
TEST(PlainRun, EveryRequestLogLineAndFileIsAsRecorded) {
    UpdaterRun run(1);
    Pages pages;
    if (const char* other = std::getenv("PLAIN_RUN_UPDATER")) {
        for (const char* name : {"updater", "libdui.so", "libunzip.so"}) {
            // The installed files may be hard links into the build: replace, never overwrite.
            fs::remove(run.box.Path(std::string("P/ver2/Updater/") + name));
            fs::copy_file(std::string(other) + "/" + name,
                          run.box.Path(std::string("P/ver2/Updater/") + name));
        }
    }
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    run.StartClient();
    ASSERT_TRUE(run.Start(Args(md5, run.server->Url("package.zip"))));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_NO_FATAL_FAILURE(UpdateAndRestart(run, pages, wnd));
    WaitFor([&] { return run.PipeMessages().size() == 1; }, 3000);
    ASSERT_TRUE(WaitFor([&] { return run.Relaunch().recorded; }, 5000));

    const std::string got = Describe(run);
    const std::string recording = SourceDir() + "/tests/ui/plain-run.txt";
    if (std::getenv("PLAIN_RUN_RECORD")) {
        ASSERT_TRUE(WriteFile(recording, got));
        return;
    }
    EXPECT_EQ(ReadFile(recording), got);
    if (ReadFile(recording) != got)
        WriteFile(BinDir() + "/../plain-run.got.txt", got);
}

// ---- the features through the window --------------------------------------

// A forced update whose download the server cuts at 40%: the failure page;
// once the server is back, the retry asks only for the rest, the progress
// starts where it stopped, and the update installs.
TEST(FeaturesWindow, AnInterruptedUpdateResumesOnRetry) {
    UpdaterRun run(1);
    Pages pages;
    AddToConfig(run, "<Resume>1</Resume>");
    std::string md5 = run.Publish(Large());
    const int64_t size = static_cast<int64_t>(fs::file_size(run.box.Path("www/package.zip")));
    const int64_t cut = size * 4 / 10;
    run.server = std::make_unique<FaultServer>(run.box.Path("www"), run.box.Path("fault"));
    run.server->SetArguments({"--cut-after", std::to_string(cut)});
    ASSERT_TRUE(run.server->Start());
    const int port = run.server->port();
    run.StartClient();
    ASSERT_TRUE(run.Start(Args(md5, run.server->Url("package.zip"))));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(Shows(run, wnd, pages.failed, L"retryButton", 20000)) << run.Log();
    EXPECT_TRUE(FileExists(run.box.Path("P/ver2/Updater/update.td.resume")));

    // Back, and slow enough to see the bar go on from where it stopped.
    run.server->Stop();
    run.server->SetArguments({"--slow", "8192:40"});
    const size_t before = run.server->Requests().size();
    ASSERT_TRUE(run.server->Start(port));
    ASSERT_TRUE(run.Click(wnd, pages.failed.Center(L"retryButton")));
    ASSERT_TRUE(run.WaitForLog("INFO : resume: keeping " + std::to_string(cut) +
                               " bytes of an earlier download\n"));
    // The window's progress timer ticks once a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    run.Screenshot(wnd, "resume-download");
    ASSERT_NO_FATAL_FAILURE(UpdateAndRestart(run, pages, wnd));
    int64_t asked = 0;
    std::vector<std::string> requests = run.server->Requests();
    for (size_t i = before; i < requests.size(); ++i) {
        long long first = 0, last = -1;
        if (std::sscanf(requests[i].c_str(), "GET %*s bytes=%lld-%lld", &first, &last) == 2)
            asked += last - first + 1;
        if (requests[i].rfind("GET ", 0) == 0) {
            EXPECT_NE(std::string::npos, requests[i].find(" if-range=")) << requests[i];
        }
    }
    EXPECT_EQ(asked, size - cut) << "the retry asked only for the rest";
    EXPECT_FALSE(FileExists(run.box.Path("P/ver2/Updater/update.td.resume")));
}

// The updater killed mid-download: the next start of the same update picks
// up what the killed one had.
TEST(FeaturesWindow, AKilledUpdaterResumesAtTheNextStart) {
    UpdaterRun run(1);
    Pages pages;
    AddToConfig(run, "<Resume>1</Resume>");
    std::string md5 = run.Publish(Large());
    run.server = std::make_unique<FaultServer>(run.box.Path("www"), run.box.Path("fault"));
    run.server->SetArguments({"--slow", "16384:40"});
    ASSERT_TRUE(run.server->Start());
    const std::vector<std::string> args = Args(md5, run.server->Url("package.zip"));
    ASSERT_TRUE(run.Start(args));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    auto kept = [&] {
        int64_t sum = 0;
        std::error_code ec;
        for (int i = 0; i < 4; ++i) {
            auto s =
                fs::file_size(run.box.Path("P/ver2/Updater/update.td" + std::to_string(i)), ec);
            sum += ec ? 0 : static_cast<int64_t>(s);
        }
        return sum;
    };
    ASSERT_TRUE(WaitFor([&] { return kept() > 400000; }, 20000));
    run.updaterProcess.Kill();
    ASSERT_TRUE(run.updaterProcess.Wait(5000));
    ASSERT_TRUE(run.WindowGone("kvt_updater_wnd_class_name"));
    const int64_t have = kept();
    // The pointer still rests on the button's place, where the next window
    // puts its button: a move there would never arrive.
    ASSERT_TRUE(dui_test::XdoOn(run.x.Display(), {"mousemove", "--sync", "1", "1"}));

    ASSERT_TRUE(run.Start(args));
    wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_TRUE(run.WaitForLog("INFO : resume: keeping " + std::to_string(have) +
                               " bytes of an earlier download\n"));
    ASSERT_NO_FATAL_FAILURE(UpdateAndRestart(run, pages, wnd));
}

// A server that answers every range with the whole package: the update still
// goes through, on one stream.
TEST(FeaturesWindow, AServerIgnoringRangesStillUpdates) {
    UpdaterRun run(1);
    Pages pages;
    std::string md5 = run.Publish(kSmall);
    ASSERT_TRUE(run.Serve());
    ASSERT_TRUE(run.Start(Args(md5, run.server->Url("package.zip?ignorerange=1"))));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
    ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
    ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
    ASSERT_NO_FATAL_FAILURE(UpdateAndRestart(run, pages, wnd));
    EXPECT_NE(
        std::string::npos,
        run.Log().find("INFO : server ignores byte ranges, fetching the package in one stream\n"));
}

std::string SignTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BinDir() + "/updater-sign"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProgram(argv, 20000);
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return r.finished && r.exitCode == 0 ? out : std::string();
}

// A product that signs its packages: a signed one installs; an unsigned one,
// or any one under a key that is no key, is refused with the failure page,
// the client hears msg1:0 and nothing is installed.
TEST(FeaturesWindow, ASignedProductRefusesAnUnsignedPackage) {
    struct Case {
        const char* name;
        bool validKey, signPackage, installs;
    } cases[] = {
        {"unsigned package", true, false, false},
        {"malformed key", false, true, false},
        {"signed package", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterRun run(1);
        Pages pages;
        const std::string key = run.box.Path("signing.pem");
        const std::string publicKey = SignTool({"keygen", key});
        ASSERT_FALSE(publicKey.empty());
        AddToConfig(
            run, "<PublicKey>" + (c.validKey ? publicKey : publicKey.substr(3)) + "</PublicKey>");
        std::string md5 = run.Publish(kSmall);
        std::vector<std::string> more;
        if (c.signPackage)
            more.push_back("-signature=" +
                           SignTool({"sign", key, run.box.Path("www/package.zip")}));
        ASSERT_TRUE(run.Serve());
        run.StartClient();
        ASSERT_TRUE(run.Start(Args(md5, run.server->Url("package.zip"), more)));
        unsigned long wnd = run.UpdaterWindow();
        ASSERT_NE(0u, wnd) << ReadFile(run.outputFile);
        ASSERT_TRUE(Shows(run, wnd, pages.confirm, L"updateButton"));
        ASSERT_TRUE(run.Click(wnd, pages.confirm.Center(L"updateButton")));
        const bool errorLine =
            run.Log().find(
                "|ERROR : PublicKey in ProductConfig.xml is not a base64 Ed25519 "
                "public key") != std::string::npos;
        EXPECT_EQ(errorLine, !c.validKey);
        if (c.installs) {
            ASSERT_NO_FATAL_FAILURE(UpdateAndRestart(run, pages, wnd));
            continue;
        }
        ASSERT_TRUE(Shows(run, wnd, pages.failed, L"retryButton"));
        EXPECT_TRUE(
            run.WaitForLog("INFO : download err, code: -10 strerr: package signature wrong.\n"));
        WaitFor([&] { return !run.PipeMessages().empty(); }, 3000);
        EXPECT_EQ(std::vector<std::string>{"msg1:0"}, run.PipeMessages());
        EXPECT_FALSE(FileExists(run.box.Path("P/ver2/Updater/update.zip")));
        if (!c.signPackage)
            run.Screenshot(wnd, "signature-refused");
        ASSERT_TRUE(run.Key(wnd, "Escape"));
        EXPECT_EQ(0, run.Wait());
        EXPECT_FALSE(FileExists(run.box.Path("P/data/file.txt")));
    }
}

}  // namespace
