// The demo's way of starting the updater where a command line is one text
// (Windows): as a client does, through the client library, which writes that
// text so that the updater reads every value back exactly.
#pragma once
#include <string>
#include <vector>

namespace demo {

// args: the updater's path and a file of "key=value" lines in UTF-8, one for
// each of url, md5, pagecallparam, forcedupdate, clientexe, extractpath,
// version_info, ReleaseNotes, prompt_no_update and prompt_before_update, each
// value escaped as the record escapes (\xHH for '\' and every byte outside
// printable ASCII). The texts go to the library in the system's code page, as
// a client's do. Starts the updater, waits for it and gives its exit code; 2
// when it could not be started.
int RunStarter(const std::vector<std::string>& args);

}  // namespace demo
