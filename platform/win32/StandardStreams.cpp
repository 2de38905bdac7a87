#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// A write to a pipe or a console can block on the other side (a reader that
// stopped reading, a console in selection mode) and the system offers no
// non-blocking write for them. So standard output is written by a thread of
// its own, and a caller only hands its bytes over; what does not fit a
// bounded backlog is dropped, since the log file is the record.

namespace platform {

namespace {

constexpr size_t kBacklogLimit = 1 << 20;
// How long the end of the process waits for the backlog to be written.
constexpr auto kDrainLimit = std::chrono::milliseconds(1000);

class OutputWriter {
  public:
    explicit OutputWriter(HANDLE out) : out_(out) {}

    void Put(const char* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_ || backlog_ + size > kBacklogLimit)
            return;
        if (!started_) {
            started_ = true;
            try {
                std::thread([this] { Run(); }).detach();
            } catch (...) {
                broken_ = true;
                return;
            }
        }
        pieces_.emplace_back(data, size);
        backlog_ += size;
        wake_.notify_all();
    }

    // Waits a bounded time for what was handed over to be written.
    void Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        drained_.wait_for(lock, kDrainLimit,
                          [this] { return broken_ || (backlog_ == 0 && !busy_); });
    }

  private:
    void Run() {
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return !pieces_.empty(); });
                piece.swap(pieces_.front());
                pieces_.pop_front();
                backlog_ -= piece.size();
                busy_ = true;
            }
            const char* p = piece.data();
            size_t left = piece.size();
            while (left > 0) {
                DWORD wrote = 0;
                if (!WriteFile(out_, p, static_cast<DWORD>(left), &wrote, nullptr) || wrote == 0) {
                    // A reader that has gone stays gone.
                    std::lock_guard<std::mutex> lock(mutex_);
                    broken_ = true;
                    pieces_.clear();
                    backlog_ = 0;
                    drained_.notify_all();
                    return;
                }
                p += wrote;
                left -= wrote;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
            if (backlog_ == 0)
                drained_.notify_all();
        }
    }

    HANDLE out_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> pieces_;
    size_t backlog_ = 0;
    bool started_ = false;
    bool broken_ = false;
    bool busy_ = false;
};

// Made once and never destroyed: its thread may still be writing while the
// process ends.
OutputWriter* Writer() {
    static OutputWriter* writer = [] {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (!out || out == INVALID_HANDLE_VALUE)
            return static_cast<OutputWriter*>(nullptr);
        OutputWriter* made = new OutputWriter(out);
        std::atexit([] { Writer()->Drain(); });
        return made;
    }();
    return writer;
}

// Puts the null device where the process was given no stream: the C runtime's
// descriptor and the system's standard handle both, so that no file the run
// opens later takes a standard number and receives stray output.
void OpenNullWhereMissing(int fd, DWORD which) {
    HANDLE h = GetStdHandle(which);
    const bool handleMissing = !h || h == INVALID_HANDLE_VALUE;
    const bool fdMissing = _get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2;
    if (!handleMissing && !fdMissing)
        return;
    // One handle for each owner: the descriptor closes its own.
    auto openNull = [fd] {
        return CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    if (handleMissing) {
        HANDLE null = openNull();
        if (null != INVALID_HANDLE_VALUE)
            SetStdHandle(which, null);
    }
    if (fdMissing) {
        HANDLE null = openNull();
        if (null == INVALID_HANDLE_VALUE)
            return;
        int opened =
            _open_osfhandle(reinterpret_cast<intptr_t>(null), fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            _dup2(opened, fd);
            _close(opened);
        }
    }
}

}  // namespace

void PrepareStandardStreams() {
    // No signal ends a writer to a broken pipe here: its writes fail.
    OpenNullWhereMissing(0, STD_INPUT_HANDLE);
    OpenNullWhereMissing(1, STD_OUTPUT_HANDLE);
    OpenNullWhereMissing(2, STD_ERROR_HANDLE);
    Writer();
}

int InheritedStandardStream(int fd) {
    return fd;
}

void WriteStandardOutput(const char* data, size_t size) {
    if (size == 0)
        return;
    if (OutputWriter* writer = Writer())
        writer->Put(data, size);
}

}  // namespace platform
