// The process's standard streams as the updater treats them: whoever started it
// may have closed them, may never read them, or may have gone away. None of that
// may stop the updater or make it block.
#pragma once
#include <cstddef>

namespace platform {

// Start-up, before any file is opened and before any other thread exists: a
// writer to a pipe whose reader has gone gets an error instead of a signal that
// ends the process, and a closed input, output or error is opened on the null
// device, so that no file of ours takes its number and receives stray output.
void PrepareStandardStreams();

// Writes to standard output without ever blocking or raising a signal. What a
// full, closed or broken output cannot take right now is dropped: the log file
// is the record, this is a courtesy copy.
void WriteStandardOutput(const char* data, size_t size);

}  // namespace platform
