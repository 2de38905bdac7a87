// Where the logging library's lines go: every line of every logger to standard
// output (never blocking, never fatal), and the lines of logger "default" to the
// run's log file. The library itself is given no file name: it would open the
// file by name on its own, following whatever link stands there, so the file is
// opened here, checked, and written through its descriptor.
#pragma once
#include <string>

// Replaces the library's own writer with ours. Idempotent; call before the
// first line that should go through it, while no other thread logs.
void InstallLogSink();

// Opens the log file for logger "default" (see platform/LogFile.h for what is
// refused); false leaves the run without a log file.
bool OpenLogSinkFile(const std::string& path);
