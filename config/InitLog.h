// The log set-up: one file per run under the user's local application-data
// folder, rwmo/log/<CacheName>/Updater/<local start time>.log.
#pragma once
#include <string>

// Called once, first thing in the process, before any other thread exists.
void InitLog();

// The file the set-up chose (empty before it ran); for tests and tools.
const std::string& LogFilePath();
