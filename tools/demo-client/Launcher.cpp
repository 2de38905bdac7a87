#include "tools/demo-client/Launcher.h"

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "platform/Pipe.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tools/demo-client/DemoRecord.h"

namespace demo {

namespace {

std::string Setting(const std::map<std::string, std::string>& settings, const char* key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
}

std::set<uint32_t> WindowPids(const std::wstring& windowName) {
    std::set<uint32_t> pids;
    std::vector<platform::ProcessEntry> list;
    int error = 0;
    if (platform::SnapshotProcesses(list, error)) {
        for (const platform::ProcessEntry& e : list) {
            if (e.exeName == windowName)
                pids.insert(e.pid);
        }
    }
    return pids;
}

// Notes each window process that goes away: the updater stops the client by
// its file name before it installs.
[[noreturn]] void WatchWindows(std::string record, std::wstring windowName) {
    std::set<uint32_t> seen = WindowPids(windowName);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::set<uint32_t> now = WindowPids(windowName);
        for (uint32_t pid : seen) {
            if (!now.count(pid))
                Record(record, "launcher", "window-gone", std::to_string(pid));
        }
        seen = std::move(now);
    }
}

}  // namespace

int RunLauncher(const std::map<std::string, std::string>& settings,
                const std::vector<std::string>& args) {
    const std::string record = Setting(settings, "record");
    const std::string window = Setting(settings, "window");
    const std::string pipe = Setting(settings, "pipe");
    std::string argText = JoinArguments(args);
    Record(record, "launcher", "start", Escape(argText));

    std::wstring widePipe, wideWindow;
    platform::ToWide(pipe, platform::Codeset::Ansi, widePipe);
    platform::ToWide(window, platform::Codeset::Ansi, wideWindow);
    std::unique_ptr<platform::PipeServer> server =
        platform::PipeServer::Create(L"\\\\.\\Pipe\\" + widePipe);

    std::wstring windowPath;
    platform::ToWide(ExeFolder() + window, platform::Codeset::Ansi, windowPath);
    if (!platform::StartProgram(windowPath, argText))
        Record(record, "launcher", "window-not-started", Escape(ExeFolder() + window));

    if (!server) {
        // Another launcher serves the pipe already: this one only had to start
        // the window with its arguments.
        Record(record, "launcher", "exit", "the first launcher serves the pipe");
        return 0;
    }
    Record(record, "launcher", "serving", Escape(pipe));
    std::thread(WatchWindows, record, wideWindow).detach();
    for (;;) {
        if (server->WaitForConnection()) {
            std::string bytes;
            if (server->Read(bytes, 65536, 2000))
                Record(record, "launcher", "pipe", Escape(bytes));
        }
        // A fresh instance for every connection, as each message comes on its own.
        server.reset();
        while (!(server = platform::PipeServer::Create(L"\\\\.\\Pipe\\" + widePipe)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace demo
