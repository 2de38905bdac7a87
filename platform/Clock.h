// Millisecond tick count and sleeping, as the updater's timing rules use them.
#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, as a count that wraps at 2^32. Callers
// compare two counts by their unsigned difference, so the wrap does no harm.
uint32_t TickCount();

void SleepMs(uint32_t ms);

}  // namespace platform
