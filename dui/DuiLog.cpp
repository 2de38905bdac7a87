/*
 * Formats each log line into a stack buffer and passes it to one process-wide sink, held in an
 * atomic pointer so that it can be swapped while other threads log.
 */
#include "dui/DuiLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void StderrSink(int level, const char* file, int line, const char* msg) {
    std::fprintf(stderr, "dui|%s|%d|%s : %s\n", file, line,
                 level == DUI_LOG_ERROR ? "ERROR" : "INFO", msg);
}

std::atomic<DuiLogSink> g_sink{&StderrSink};

}  // namespace

void DuiSetLogSink(DuiLogSink sink) {
    g_sink.store(sink ? sink : &StderrSink);
}

void DuiLogLine(int level, const char* file, int line, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut, and the buffer still ends in a null.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    const char* slash = std::strrchr(file, '/');
    g_sink.load()(level, slash ? slash + 1 : file, line, buf);
}
