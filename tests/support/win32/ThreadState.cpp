#include "tests/support/ThreadState.h"

#include <windows.h>

namespace testing_support {

namespace {

unsigned long long ProcessorTime(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return ~0ULL;
    auto value = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return value(kernel) + value(user);
}

}  // namespace

long CurrentThreadId() {
    return static_cast<long>(GetCurrentThreadId());
}

bool BlockedInPoll(long threadId) {
    // The system's thread state reads "initialised" for every thread under
    // wine; a thread that uses no processor time for 50 ms sleeps in a wait.
    HANDLE thread =
        OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(threadId));
    if (!thread)
        return false;
    unsigned long long before = ProcessorTime(thread);
    Sleep(50);
    unsigned long long after = ProcessorTime(thread);
    CloseHandle(thread);
    return before != ~0ULL && before == after;
}

}  // namespace testing_support
