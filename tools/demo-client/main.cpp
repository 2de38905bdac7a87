// The demo client: one program under two file names. Under the window's name
// (ProgName of the demo product) it is the client's main window; under any
// other (LaunchName) it is the launcher that the updater starts again. With
// --start-updater first it only starts the updater, as a client would.
#include <string>
#include <vector>

#include "platform/Text.h"
#include "tools/demo-client/ClientWindow.h"
#include "tools/demo-client/DemoRecord.h"
#include "tools/demo-client/Launcher.h"
#include "tools/demo-client/Starter.h"

int main(int argc, char** argv) {
    platform::InitProcessLocale();
    std::map<std::string, std::string> settings = demo::ReadSettings();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--start-updater")
        return demo::RunStarter(std::vector<std::string>(args.begin() + 1, args.end()));
    auto window = settings.find("window");
    if (window != settings.end() && demo::ExeName() == window->second)
        return demo::RunClientWindow(settings, args);
    return demo::RunLauncher(settings, args);
}
