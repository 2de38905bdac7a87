/*
 * Monotonic millisecond ticks, a sleep and a local-time conversion.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks stays right
    // across one wrap.
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupting signal leaves the unslept rest in req, so the loop sleeps only that.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

bool LocalTime(std::time_t moment, std::tm& out) {
    return localtime_r(&moment, &out) != nullptr;
}

}  // namespace platform
