// The command lines a person types to learn about the updater, as opposed to
// the one a client hands it to run an update: --help (-h) and --version.
#pragma once

// When the arguments are exactly one of those, prints the usage text or the
// version on standard output and returns true: the caller exits with 0 and
// touches nothing else. Any other command line gives false.
bool PrintUsageOrVersion(int argc, char** argv);
