// The launcher role of the demo client, the program the updater starts again:
// it starts the window with its own arguments and, as the first of its kind,
// serves the client pipe and notes every message and every window that ends.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace demo {

int RunLauncher(const std::map<std::string, std::string>& settings,
                const std::vector<std::string>& args);

}  // namespace demo
