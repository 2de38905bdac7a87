// Text from outside (the command line, the control pipe, a server) made safe
// for one log line: a control character cannot end the line or steer a
// terminal, so no sender can forge a line that looks like one of ours.
#pragma once
#include <string>

// Every byte below 0x20 and 0x7F shown escaped: "\n", "\r", "\t", else "\x" and
// two lower-case hex digits ("\x1b"). The log is UTF-8, so every byte that is
// not part of a well-formed UTF-8 sequence is shown as "\xHH" too, and so are
// the C1 controls (U+0080..U+009F). Everything else stays as it is, so
// ordinary text, paths and non-ASCII names read unchanged.
std::string LogEscaped(const std::string& text);
