/*
 * Keeps one process-wide set of waits and overwrites its fields from a text list. SetWaits splits
 * the list and parses each length, then SetWait finds the field by name in the object ProductWaits
 * returns. Nothing here locks, so set waits before other threads read them.
 */
#include "util/Waits.h"

#include <cstdlib>

Waits& ProductWaits() {
    static Waits waits;
    return waits;
}

namespace {

bool SetWait(const std::string& name, uint32_t ms) {
    Waits& w = ProductWaits();
    // A field added to Waits can be set by name only once it has a row here.
    const struct {
        const char* name;
        uint32_t* field;
    } fields[] = {{"runLockMs", &w.runLockMs},
                  {"pipeWakeIntervalMs", &w.pipeWakeIntervalMs},
                  {"retryPauseMs", &w.retryPauseMs},
                  {"lengthQueryLimitMs", &w.lengthQueryLimitMs},
                  {"watchdogTickMs", &w.watchdogTickMs},
                  {"slowDripWindowMs", &w.slowDripWindowMs},
                  {"killStepMs", &w.killStepMs},
                  {"killLimitMs", &w.killLimitMs},
                  {"clientWaitPassMs", &w.clientWaitPassMs},
                  {"clientWaitLimitMs", &w.clientWaitLimitMs},
                  {"beforeExtractMs", &w.beforeExtractMs},
                  {"attemptPauseMs", &w.attemptPauseMs},
                  {"installGiveUpMs", &w.installGiveUpMs},
                  {"beforeLaunchMs", &w.beforeLaunchMs}};
    for (const auto& f : fields) {
        if (name == f.name) {
            *f.field = ms;
            return true;
        }
    }
    return false;
}

}  // namespace

bool SetWaits(const std::string& list) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        const size_t eq = item.find('=');
        // An empty length is refused here because strtoul would give 0 with nothing left over,
        // which the check below accepts.
        if (eq == std::string::npos || eq + 1 == item.size())
            return false;
        char* rest = nullptr;
        const unsigned long ms = std::strtoul(item.c_str() + eq + 1, &rest, 10);
        if (*rest != '\0' || ms > UINT32_MAX ||
            !SetWait(item.substr(0, eq), static_cast<uint32_t>(ms)))
            return false;
        // A trailing comma is accepted: in "killStepMs=5," it sits at index 12, so at becomes 13,
        // the size, and the loop ends.
        at = end + 1;
    }
    return true;
}
