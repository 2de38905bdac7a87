// The worker-thread object: one worker at a time, a new one only after the
// last has ended, and every thread released exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "job/workThread.h"
#include "tests/support/Sandbox.h"

namespace {

class Gated : public ThreadBase {
  public:
    ~Gated() override {
        Open();
        JoinWorker();
    }
    void ThreadProcMain() override {
        ++runs;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
        open = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    std::atomic<int> runs{0};

  private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

TEST(ThreadBase, StartsOneWorkerAtATimeAndAgainAfterItEnded) {
    Gated job;
    job.Start();
    ASSERT_TRUE(testing_support::WaitFor([&] { return job.runs == 1; }, 5000));
    job.Start();  // still running: nothing happens
    job.Start();
    EXPECT_TRUE(job.Running());
    job.Open();
    ASSERT_TRUE(testing_support::WaitFor([&] { return !job.Running(); }, 5000));
    EXPECT_EQ(job.runs, 1);
    job.Start();  // the ended worker is released and a new one runs
    ASSERT_TRUE(testing_support::WaitFor([&] { return job.runs == 2; }, 5000));
    job.Open();
}

TEST(ThreadBase, DestroyingWhileItRunsJoinsTheWorker) {
    auto job = std::make_unique<Gated>();
    job->Start();
    ASSERT_TRUE(testing_support::WaitFor([&] { return job->runs == 1; }, 5000));
    job.reset();  // opens the gate and joins; ThreadSanitizer sees no race
}

}  // namespace
