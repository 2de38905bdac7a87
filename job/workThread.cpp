/*
 * Runs one worker at a time: Start launches ThreadProcMain unless a run is active, and JoinWorker
 * waits for its end. Both hold threadLock, even while joining, so the worker itself must call
 * neither.
 */
#include "job/workThread.h"

#include <functional>

#include "config/Log.h"

ThreadBase::~ThreadBase() {
    JoinWorker();
}

void ThreadBase::Start() {
    std::lock_guard<std::mutex> lock(threadLock);
    if (active)
        return;
    if (threadHandle.joinable())
        threadHandle.join();  // ended; release it now
    // Set before the thread exists; otherwise a quick run's false could be overwritten and block
    // later starts.
    active = true;
    try {
        threadHandle = std::thread(&ThreadBase::ThreadEntry, this);
    } catch (...) {
        active = false;  // no thread: the caller may start again
        return;
    }
    threadId = static_cast<uint32_t>(std::hash<std::thread::id>()(threadHandle.get_id()));
}

unsigned ThreadBase::ThreadEntry(ThreadBase* self) {
    return self->ThreadProc();
}

unsigned ThreadBase::ThreadProc() {
    ThreadProcMain();
    LOG(INFO) << "downdload thread finish";
    active = false;
    return 0;
}

void ThreadBase::JoinWorker() {
    std::lock_guard<std::mutex> lock(threadLock);
    if (threadHandle.joinable())
        threadHandle.join();
}
