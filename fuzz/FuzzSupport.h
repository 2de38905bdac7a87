// What every fuzz target shares: silent logs, a private scratch folder that is
// removed at exit, and the check that ends the run with a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Turns off the application's log and the window library's log lines, sets the
// process locale from the environment as start-up does, and points HOME and
// the XDG folders into the scratch folder, so that nothing outside it is read
// or written on the target's behalf.
void Init();

// A folder of this process only, created on first use under
// $UPDATER_FUZZ_SCRATCH, /dev/shm or /tmp, and removed at normal exit.
const std::string& Scratch();

// Writes bytes to a file, replacing it; aborts when that fails.
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

// Text of arbitrary bytes as the updater's start-up would make it of an
// argument: UTF-8 where the bytes are valid, every other byte as U+DC80+byte.
std::wstring WideFromBytes(const uint8_t* data, size_t size);

// A finding: prints what failed and aborts, which libFuzzer records as a crash
// with the input that caused it.
[[noreturn]] void Fail(const char* what, const std::string& detail = std::string());

}  // namespace fuzz

#define FUZZ_CHECK(cond, ...)                   \
    do {                                        \
        if (!(cond))                            \
            ::fuzz::Fail(#cond, ##__VA_ARGS__); \
    } while (0)
