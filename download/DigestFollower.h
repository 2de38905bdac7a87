// The package's MD5 computed while it arrives: a thread of its own reads the
// section files in package order, each as far as its section thread has
// written it, so that when the last byte is on disk only what could not yet be
// read is left to digest.
//
// The section threads announce their progress with Written(); the run tells it
// when the transfers have ended and holds the files open before they are
// joined, renamed or deleted; Finish() gives the digest of exactly the planned
// bytes of every section, or nothing when they could not all be read as they
// were written.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileIo.h"

class DigestFollower {
  public:
    static constexpr int kMaxSections = 4;

    struct Section {
        std::string path;
        uint64_t length = 0;  // the planned bytes; what lies beyond is not digested
    };

    DigestFollower() = default;
    ~DigestFollower();
    DigestFollower(const DigestFollower&) = delete;
    DigestFollower& operator=(const DigestFollower&) = delete;

    // Ends any earlier digest and starts following these sections (at most
    // kMaxSections). False when no thread could be started; Finish then gives
    // nothing.
    [[nodiscard]] bool Start(const std::vector<Section>& sections);
    // Section index has bytes [0, written) on disk; called by its writer after
    // each chunk, with a count that only grows.
    void Written(int index, uint64_t written) {
        written_[index].store(written);
        if (waitingOn_.load() == index) {
            std::lock_guard<std::mutex> l(mutex_);
            wake_.notify_all();
        }
    }
    // No more bytes will be written. Opens every section file not yet opened,
    // so that the files may be renamed or deleted from now on, and notes what
    // each file is at this moment. False when a file of a section with planned
    // bytes cannot be opened.
    [[nodiscard]] bool TransfersEnded();
    // True when the file at path is the one the digest reads for section index,
    // unchanged since TransfersEnded.
    [[nodiscard]] bool Unchanged(int index, const platform::FileIdentity& now);
    // Waits for the digest; true with the lower-case hexadecimal text when every
    // planned byte was digested. Ends the following either way, but keeps the
    // section files open until Stop: closing the last hold on a deleted file
    // frees its blocks, which takes time the caller may want to spend later.
    [[nodiscard]] bool Finish(std::string& hex);
    // Asks the thread to stop and joins it, and closes the section files; the
    // digest is dropped.
    void Stop();
    // Stop, with the section files closed on a thread of their own, which the
    // next Start, Stop or the destructor waits for.
    void StopClosingLater();
    // Bytes of the package digested so far.
    [[nodiscard]] uint64_t Digested() const { return digested_; }

  private:
    void Run();
    // Asks the digest thread to stop and joins it and any earlier closer.
    void HaltThreads();
    // Waits until section index has more than have bytes or following must end.
    [[nodiscard]] bool WaitFor(int index, uint64_t have);

    std::vector<Section> sections_;
    platform::File files_[kMaxSections];
    platform::FileIdentity ended_[kMaxSections];
    std::atomic<uint64_t> written_[kMaxSections] = {};
    std::atomic<int> waitingOn_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> transfersEnded_{false};
    std::atomic<uint64_t> digested_{0};

    std::mutex mutex_;  // guards files_ and ended_ between the thread and TransfersEnded
    std::condition_variable wake_;
    std::thread thread_;
    std::thread closer_;  // closes the files of a finished digest
    bool ok_ = false;     // written by the thread, read after joining it
    std::string hex_;
};
