// The library's log hook. The library keeps no logger of its own: the
// application connects its logger with DuiSetLogSink; until then lines go to
// standard error.
#pragma once
#include "dui/DuiDefs.h"

enum DuiLogLevel { DUI_LOG_INFO = 0, DUI_LOG_ERROR = 1 };

using DuiLogSink = void (*)(int level, const char* file, int line, const char* msg);

// Null restores the standard-error sink.
DUI_API void DuiSetLogSink(DuiLogSink sink);

// Used inside the library: a printf-style line with its source position.
void DuiLogLine(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

#define DUI_LOG_I(...) DuiLogLine(DUI_LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define DUI_LOG_E(...) DuiLogLine(DUI_LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
