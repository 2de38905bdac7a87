/*
 * Wraps the system's millisecond tick counter, its sleep and its local time conversion.
 */
#include "platform/Clock.h"

#include <windows.h>

namespace platform {

uint32_t TickCount() {
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

bool LocalTime(std::time_t moment, std::tm& out) {
    return localtime_s(&out, &moment) == 0;
}

}  // namespace platform
