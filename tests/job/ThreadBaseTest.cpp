// The worker-thread object: one worker at a time, a new one only after the
// last has ended, and every thread released exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// A gate the test owns, so that the worker needs nothing of its job object
// while that is being destroyed.
struct OuterGate {
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return open; });
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> ended{false};

  private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

// A job whose own destructor leaves the worker alone: only the base can wait
// for it.
class Unjoined : public ThreadBase {
  public:
    explicit Unjoined(OuterGate& gate) : gate_(&gate) {}
    void ThreadProcMain() override {
        OuterGate* gate = gate_;  // the job's members may be gone once it waits
        gate->entered = true;
        gate->Wait();
        gate->ended = true;
    }

  private:
    OuterGate* gate_;
};

TEST(ThreadBase, DestroyingWhileItRunsJoinsTheWorker) {
    OuterGate gate;
    auto job = std::make_unique<Unjoined>(gate);
    job->Start();
    ASSERT_TRUE(testing_support::WaitFor([&] { return gate.entered.load(); }, 5000));
    std::atomic<bool> destroyed{false};
    bool endedFirst = false;
    std::thread destroyer([&] {
        job.reset();
        endedFirst = gate.ended;
        destroyed = true;
    });
    // The destruction waits for the worker as long as the worker runs.
    EXPECT_FALSE(testing_support::WaitFor([&] { return destroyed.load(); }, 300));
    gate.Open();
    destroyer.join();
    EXPECT_TRUE(endedFirst) << "the worker still ran when its job was gone";
}

}  // namespace
