// What the guide promises an integrator, end to end: the updater installed,
// the example client built against the installed library through pkg-config,
// its next version packaged with updater-pack and served by nginx with the
// guide's server block; the client asks for the update, hands over a new
// relaunch parameter, hears "msg1:1" and is started again with that parameter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/docs/Guide.h"
#include "tests/support/Nginx.h"
#include "tests/support/gui/UpdaterRun.h"

using namespace testing_support;
using namespace guide_test;
using namespace ui_test;

namespace {

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos)
        return std::string();
    at += from.size();
    return text.substr(at, text.find(to, at) - at);
}

// nginx with the guide's server block as its whole site, on a free port.
struct GuideNginx {
    Child child;
    int port = 0;
    bool Start(const Examples& ex, const std::string& dir) {
        MakeFolders(dir);
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = FreeLoopbackPort();
            std::string site = ex.Text("nginx");
            site.replace(site.find("127.0.0.1:8080"), 14, "127.0.0.1:" + std::to_string(port));
            site.replace(site.find("/srv/updates"), 12, ex.serve);
            WriteFile(dir + "/nginx.conf",
                      "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir +
                          "/nginx.pid;\nerror_log " + dir +
                          "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                          "access_log " +
                          dir + "/access.log;\nclient_body_temp_path " + dir +
                          "/body;\nproxy_temp_path " + dir + "/proxy;\nfastcgi_temp_path " + dir +
                          "/fcgi;\nuwsgi_temp_path " + dir + "/uwsgi;\nscgi_temp_path " + dir +
                          "/scgi;\n" + site + "}\n");
            if (!child.Start({"/usr/sbin/nginx", "-p", dir, "-c", dir + "/nginx.conf", "-e",
                              dir + "/error.log"},
                             dir, dir + "/out.txt"))
                return false;
            if (WaitFor([&] { return CanConnect(port) || !child.Running(); }, 5000) &&
                child.Running())
                return true;
            child.Kill();
        }
        return false;
    }
};

TEST(GuideUpdate, AClientBuiltAgainstTheInstalledLibraryIsUpdatedEndToEnd) {
    UpdaterRun run(1);
    Examples ex(run.box);
    std::string ver2 = ex.root + "/P/ver2/";

    // The updater and the library installed, the product laid out, the client
    // built through pkg-config and installed under its two names.
    ex.Run("install");
    ex.Run("layout");
    ASSERT_TRUE(ex.Write("product-config", ver2 + "Updater/ProductConfig.xml"));
    ASSERT_TRUE(ex.Write("client-c", ex.work + "/example-app.c"));
    // A sanitized build's library needs the same runtime in the client.
    std::string sanitize;
#if defined(__SANITIZE_ADDRESS__)
    sanitize = "-fsanitize=address,undefined";
#endif
    ex.Run("build-client", {{"CFLAGS", "-Wall -Werror " + sanitize}});
    WriteFile(ver2 + "version.txt", "1.0\n");

    // The next version: the same program, a new version file.
    MakeFolders(ex.fresh);
    ASSERT_EQ(
        0,
        RunProgram({"/bin/cp", ex.work + "/example-app", ex.fresh + "/" + ex.prog}, 5000).exitCode);
    ASSERT_EQ(0, RunProgram(
                     {"/bin/cp", ex.work + "/example-app", ex.fresh + "/ExampleLauncher.exe"}, 5000)
                     .exitCode);
    WriteFile(ex.fresh + "/version.txt", "2.0\n");
    GuideNginx nginx;
    ASSERT_TRUE(nginx.Start(ex, run.box.Path("nginx")));
    RunResult packed = ex.Run("pack", {{"PORT", std::to_string(nginx.port)}});
    std::string md5 = Between(packed.output, "\nmd5 ", "\n");
    ASSERT_EQ(32u, md5.size()) << packed.output;
    std::string json =
        ReadFile(ex.serve + "/" + ex.prog.substr(0, ex.prog.size() - 4) + "-2.0.zip.json");
    std::string url = Between(json, "\"url\": \"", "\"");
    ASSERT_FALSE(url.empty()) << json;

    // The client's main window, of the class the updater looks for.
    ASSERT_TRUE(ex.Write("window-class", ex.work + "/main-window.c"));
    ex.Run("build-window", {{"CFLAGS", "-Wall -Werror " + sanitize}});
    Child window;
    std::string windowOut = run.box.Path("main-window.txt");
    ASSERT_TRUE(window.Start({ex.work + "/main-window"}, ex.work, windowOut,
                             {"DISPLAY=" + run.x.Display()}));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(windowOut).find('\n') != std::string::npos; }, 10000))
        << ReadFile(windowOut);
    unsigned long owner = std::stoul(Between(ReadFile(windowOut), "window ", "\n"));

    // The client: its launcher serves the pipe and starts the application,
    // which asks for the update.
    auto options = [](const char* name, const char* file) {
        const char* set = std::getenv(name);
        return std::string(name) + "=" + (set ? set : "") + " suppressions=" + SourceDir() +
               "/tests/support/gui/" + file;
    };
    Child launcher;
    ASSERT_TRUE(launcher.Start(
        {ver2 + "ExampleLauncher.exe", "check", url, md5}, ver2,
        run.box.Path("launcher-output.txt"),
        {"DISPLAY=" + run.x.Display(), "NO_AT_BRIDGE=1", options("LSAN_OPTIONS", "lsan.supp")}));
    unsigned long wnd = run.UpdaterWindow();
    ASSERT_NE(0u, wnd) << ReadFile(run.box.Path("launcher-output.txt"));
    EXPECT_EQ(owner, run.TransientFor(wnd)) << "the client's window is the parent";

    // A new parameter for the relaunch, over the updater's control pipe.
    RunResult handed =
        RunProgram({ver2 + ex.prog, "relaunch", "--updated-from=1.0 --page=news"}, 15000);
    EXPECT_EQ(0, handed.exitCode) << handed.output;

    SkinLayout confirm(SkinFile(L"UpdaterWnd", 1)), finish(SkinFile(L"UpdaterWnd", 1));
    ASSERT_TRUE(confirm.Ok());
    // A forced update shows the update button alone, in the middle.
    confirm.Apply([](CPaintManagerUI& pm) {
        pm.FindControl(L"closeButton")->SetVisible(false);
        pm.FindControl(L"cancelButton")->SetVisible(false);
        pm.FindControl(L"updateButton")->SetPadding(180, 18, 0, 0);
    });
    finish.Apply([](CPaintManagerUI& pm) { SelectPage(pm, 2); });
    ASSERT_TRUE(run.WaitForLook(wnd, confirm, confirm.Pos(L"updateButton"), 8000));
    ASSERT_TRUE(run.Click(wnd, confirm.Center(L"updateButton")));
    ASSERT_TRUE(run.WaitForLook(wnd, finish, finish.Pos(L"restartButton"), 30000));
    ASSERT_TRUE(run.Click(wnd, finish.Center(L"restartButton")));

    // "msg1:1" reached the launcher, the new version is in place, and the
    // client was started again with the parameter handed over.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(ver2 + "updates.txt") == "msg1:1\n"; }, 20000))
        << ReadFile(ver2 + "updates.txt");
    EXPECT_EQ("2.0\n", ReadFile(ver2 + "version.txt"));
    std::string started;
    EXPECT_TRUE(WaitFor(
        [&] {
            started = ReadFile(ver2 + "started.txt");
            return started.find(" --updated-from=1.0 --page=news\n") != std::string::npos;
        },
        15000))
        << started;
    std::string log = ReadFile(run.box.Path("data/rwmo/log/example/Updater/") + [&] {
        RunResult ls = RunProgram({"/bin/ls", run.box.Path("data/rwmo/log/example/Updater")}, 5000);
        return ls.output.substr(0, ls.output.find('\n'));
    }());
    EXPECT_NE(std::string::npos, log.find("INFO : language: 1\n")) << log;
    EXPECT_NE(std::string::npos, log.find("INFO : install success\n")) << log;

    // The relaunched application and the first launcher are ours to end.
    for (const std::string& line : ReadLines(ver2 + "started.txt")) {
        long pid = std::atol(line.c_str());
        if (pid > 0)
            kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

}  // namespace
