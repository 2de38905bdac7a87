#include "tests/support/ThreadState.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testing_support {

long CurrentThreadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

bool BlockedInPoll(long threadId) {
    // The first field is the number of the system call the thread sleeps in
    // ("running" while it runs).
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

}  // namespace testing_support
