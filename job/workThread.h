// A worker-thread object: Start runs ThreadProcMain on a thread of its own,
// at most one at a time; the thread is joined, never terminated.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class ThreadBase {
  public:
    ThreadBase() = default;
    virtual ~ThreadBase();
    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts the worker unless one still runs. A worker that has ended is
    // joined first, so each thread is released exactly once.
    void Start();
    // Whether a worker is between its start and the end of ThreadProc.
    bool Running() const { return active; }

    virtual void ThreadProcMain() = 0;

    static unsigned ThreadEntry(ThreadBase* self);
    unsigned ThreadProc();

  protected:
    // Waits for the worker to end and releases it. Derived destructors ask the
    // worker to stop first, then call this while their members still exist.
    void JoinWorker();

    uint32_t threadId = 0;

  private:
    std::mutex threadLock;  // guards threadHandle between Start and the joins
    std::thread threadHandle;
    std::atomic<bool> active{false};
};
