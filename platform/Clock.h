// Millisecond tick count and sleeping, as the updater's timing rules use them.
#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds of a monotonic clock, as a count that wraps at 2^32. Callers
// compare two counts by their unsigned difference, so the wrap does no harm.
[[nodiscard]] uint32_t TickCount();

void SleepMs(uint32_t ms);

// The local calendar time of a moment, safe to call from any thread; false
// when the moment cannot be converted.
[[nodiscard]] bool LocalTime(std::time_t moment, std::tm& out);

}  // namespace platform
