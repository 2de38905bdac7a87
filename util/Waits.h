// Every wait of the updater in one place, with the lengths it ships with: the
// pauses, polls and limits of start-up, download, client control and install.
// The product never changes them; a test driver that runs the product's code
// in its own process may shorten those a test is not about (SetWait), before
// the first thread starts.
#pragma once
#include <cstdint>
#include <string>

struct Waits {
    uint32_t runLockMs = 10000;          // for the lock that serialises updater runs
    uint32_t pipeWakeIntervalMs = 1000;  // between wake-up calls to the control pipe thread
    uint32_t retryPauseMs = 200;         // between attempts of the length query or a section
    // Without a limit the length query would wait forever on a server that
    // accepts and never answers; three attempts stay well under a minute.
    uint32_t lengthQueryLimitMs = 10000;  // for the answer to one length query
    uint32_t watchdogTickMs = 1000;       // one step of the no-data watchdog
    uint32_t slowDripWindowMs = 60000;    // in which a run must receive its minimum
    uint32_t killStepMs = 100;            // between the looks for a terminated client
    uint32_t killLimitMs = 3000;          // for a terminated client to be gone
    uint32_t clientWaitPassMs = 500;      // between the install's looks for the client
    // A client that survives this long (another user's process, say) is not
    // extracted over: its files are in use.
    uint32_t clientWaitLimitMs = 20000;  // for the client to be gone before an install
    uint32_t beforeExtractMs = 500;      // before each extraction
    uint32_t attemptPauseMs = 2000;      // between failed install attempts
    uint32_t installGiveUpMs = 60000;    // after which a failed install attempt is the last
    uint32_t beforeLaunchMs = 300;       // before the client is started again
};

// The process's waits.
Waits& ProductWaits();

// Sets waits by their field names, "installGiveUpMs=3000,attemptPauseMs=200";
// false, with nothing after the fault set, for a name that is none or a
// length that is no number.
bool SetWaits(const std::string& list);
