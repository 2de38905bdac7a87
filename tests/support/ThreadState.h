// What the kernel says a thread of this process is doing, for tests that must
// act only once a call really waits (not merely is about to wait): a cancel
// sent before the wait began would prove nothing about a blocked one.
#pragma once

namespace testing_support {

// The calling thread's id as the kernel numbers it.
long CurrentThreadId();

// Whether that thread of this process sleeps in poll() now; on Windows, in a
// wait of any kind.
bool BlockedInPoll(long threadId);

}  // namespace testing_support
