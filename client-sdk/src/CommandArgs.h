// The updater's command line as its arguments, each "-key=value" written the
// way the updater's parser gives the value back exactly: shared by the library's
// C functions and the packaging tool.
#pragma once
#include <string>
#include <vector>

#include "updater/client.h"

namespace updater_client {

// The arguments for the command, in a fixed order; UPDATER_OK, or the code and
// the key at fault.
int CommandArguments(const updater_command& command, std::vector<std::string>& args,
                     const char*& badKey);

// One value in the form the parser reads back: double quotes around it, or, for
// a value that holds a double quote, the value bare. False when neither form
// gives it back (a quote together with a blank, or a leading quote).
bool QuoteValue(const std::string& value, std::string& out);

}  // namespace updater_client
