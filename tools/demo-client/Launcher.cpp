#include "tools/demo-client/Launcher.h"

#include <chrono>
#include <set>
#include <thread>

#include "platform/Process.h"
#include "platform/Text.h"
#include "tools/demo-client/DemoRecord.h"
#include "updater/client.h"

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

// Each message the updater sends, as it arrives on the library's thread.
void OnMessage(void* context, const char* message, size_t length) {
    Record(*static_cast<const std::string*>(context), "launcher", "pipe",
           Escape(std::string(message, length)));
}

}  // namespace

int RunLauncher(const std::map<std::string, std::string>& settings,
                const std::vector<std::string>& args) {
    const std::string record = Setting(settings, "record");
    const std::string window = Setting(settings, "window");
    const std::string pipe = Setting(settings, "pipe");
    std::string argText = JoinArguments(args);
    Record(record, "launcher", "start", Escape(argText));

    // The client pipe is LU_ followed by the launcher's name.
    const std::string launchName = pipe.compare(0, 3, "LU_") == 0 ? pipe.substr(3) : pipe;
    updater_client_pipe* server = nullptr;
    int served = updater_client_pipe_open(launchName.c_str(), &OnMessage,
                                          const_cast<std::string*>(&record), &server);

    std::wstring windowPath, wideWindow;
    (void)platform::ToWide(ExeFolder() + window, platform::Codeset::Ansi, windowPath);
    (void)platform::ToWide(window, platform::Codeset::Ansi, wideWindow);
    if (!platform::StartProgram(windowPath, argText))
        Record(record, "launcher", "window-not-started", Escape(ExeFolder() + window));

    if (served != UPDATER_OK) {
        // Another launcher serves the pipe already: this one only had to start
        // the window with its arguments.
        Record(record, "launcher", "exit",
               served == UPDATER_E_PIPE_BUSY ? "the first launcher serves the pipe"
                                             : updater_strerror(served));
        return 0;
    }
    Record(record, "launcher", "serving", Escape(pipe));
    // Until the demo ends it; the library's thread delivers the messages.
    WatchWindows(record, wideWindow);
}

}  // namespace demo
