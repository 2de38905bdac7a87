// What the demo client's two roles share: the settings file beside them, the
// record file both append to (and the demo script reads), and the quoting that
// turns arguments back into a parameter text.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/common/TextFiles.h"

namespace demo {

// "<folder of the executable>/DemoClient.ini": key=value lines.
//   record=PATH   the record file
//   window=NAME   the file name under which the program is the window
//   pipe=NAME     the client pipe the launcher serves (LU_<launcher's name>)
std::map<std::string, std::string> ReadSettings();

// The folder of the running executable, with its trailing separator.
std::string ExeFolder();
// The file name of the running executable.
std::string ExeName();

// Appends "<local time with ms> <role> <pid> <event> <detail>" in one write,
// so that the two roles' lines never interleave.
void Record(const std::string& path, const std::string& role, const std::string& event,
            const std::string& detail = std::string());

// The record's lines.
std::vector<std::string> ReadRecord(const std::string& path);

// Printable ASCII stays; '\' and every other byte become \xHH.
using toolcommon::Escape;

// One parameter text that splits back into exactly these arguments by the
// rules a started program's runtime applies (blanks separate, quotes group).
std::string JoinArguments(const std::vector<std::string>& args);

}  // namespace demo
