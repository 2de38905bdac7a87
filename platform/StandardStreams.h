// The process's standard streams as the updater treats them: whoever started it
// may have closed them, may never read them, or may have gone away. None of that
// may stop the updater or make it block.
#pragma once
#include <cstddef>

namespace platform {

// Start-up, before any file is opened and before any other thread exists: a
// writer to a pipe whose reader has gone gets an error instead of a signal that
// ends the process; a closed input, output or error is opened on the null
// device, so that no file of ours takes its number and receives stray output;
// and an output or error that is a pipe is replaced by a non-blocking
// description of the same pipe, so that no writer in the process (ours, or a
// library's warning) can hang on a reader that stopped reading. An output or
// error that is a socket gets a non-blocking pipe of ours in its place, which
// a relay thread passes on to the socket as far as the socket takes it now.
void PrepareStandardStreams();

// What a started program gets as descriptor fd (1 or 2): the description this
// process inherited, not the non-blocking one it put in its place.
[[nodiscard]] int InheritedStandardStream(int fd);

// Writes to standard output without ever blocking or raising a signal. What a
// full, closed or broken output cannot take right now is dropped: the log file
// is the record, this is a courtesy copy.
void WriteStandardOutput(const char* data, size_t size);

}  // namespace platform
