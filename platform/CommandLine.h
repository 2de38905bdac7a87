// Splitting a parameter text into arguments the way a Windows program's runtime
// splits its command line, so a started program gets the arguments it would get
// there.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Blanks and tabs separate arguments; double quotes group, and may start or end
// inside an argument; 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote; backslashes before
// anything else are literal; "" inside a quoted part is a literal quote. No
// other character has a meaning: ; $ ` | & and the like stay as they are.
[[nodiscard]] std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace platform
