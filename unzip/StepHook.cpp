/*
 * Keeps one hook and its context for the whole process, guarded by a mutex, and asks it before a
 * step goes on.
 */
#include "unzip/StepHook.h"

#include <mutex>

#include "unzip/ExtractZipHook.h"

namespace {

std::mutex g_hookMutex;
ExtractZipStepHook g_hook = nullptr;
void* g_context = nullptr;

}  // namespace

extern "C" void ExtractZipSetStepHook(ExtractZipStepHook hook, void* context) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = hook;
    g_context = context;
}

namespace unzip {

bool StepAllowed(const std::string& step) {
    ExtractZipStepHook hook;
    void* context;
    {
        // Copied as a pair, then called after the lock is released, so a hook may set another
        // without deadlock.
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
        context = g_context;
    }
    return !hook || hook(step.c_str(), context) == 0;
}

}  // namespace unzip
