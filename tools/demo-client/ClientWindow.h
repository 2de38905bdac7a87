// The window role of the demo client: a window of the client's window class
// that shows the installed version (the file beside it, which the update
// replaces), the arguments it was started with, and the messages the launcher
// received on the client pipe.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace demo {

int RunClientWindow(const std::map<std::string, std::string>& settings,
                    const std::vector<std::string>& args);

}  // namespace demo
