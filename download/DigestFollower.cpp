/*
 * Computes one MD5 over several growing files on a background thread. Run takes the sections
 * strictly in order, since the digest depends on it, and sleeps in WaitFor until the current
 * section's count passes what it has digested. Written, TransfersEnded, Finish and HaltThreads
 * wake it through the same condition variable. The result crosses back in ok_ and hex_, which are
 * read only after the join.
 */
#include "download/DigestFollower.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "download/MD5.h"

namespace {

// Small enough to stay in the processor's cache between the read and the digest.
constexpr size_t kReadBlock = 1 << 18;

}  // namespace

DigestFollower::~DigestFollower() {
    Stop();
}

bool DigestFollower::Start(const std::vector<Section>& sections) {
    // The old thread must be joined first: it uses the fields reset below, and assigning to a
    // joinable std::thread ends the program.
    Stop();
    sections_.assign(sections.begin(),
                     sections.begin() + std::min<size_t>(sections.size(), kMaxSections));
    for (int i = 0; i < kMaxSections; ++i) {
        files_[i].Close();
        ended_[i] = platform::FileIdentity();
        written_[i] = 0;
    }
    stop_ = false;
    transfersEnded_ = false;
    digested_ = 0;
    ok_ = false;
    hex_.clear();
    try {
        thread_ = std::thread(&DigestFollower::Run, this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool DigestFollower::WaitFor(int index, uint64_t have) {
    if (written_[index] > have)
        return true;
    std::unique_lock<std::mutex> l(mutex_);
    // Announced before the count is tested again, while Written stores its count before reading
    // this. One side therefore sees the other, and the mutex keeps the notification from falling
    // between test and sleep.
    waitingOn_ = index;
    wake_.wait(l, [&] { return stop_ || transfersEnded_ || written_[index] > have; });
    waitingOn_ = -1;
    // Bytes already written still count after the transfers ended. With 600 of 1000 written, Run
    // digests the 600, and the next call returns false.
    return !stop_ && written_[index] > have;
}

void DigestFollower::Run() {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kReadBlock]);
    if (!block)
        return;
    MD5_CTX ctx;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const int index = static_cast<int>(i);
        const uint64_t want = sections_[i].length;
        platform::File& file = files_[i];
        uint64_t done = 0;
        while (done < want) {
            // A section that ended short, or a stop: no digest of the package.
            if (!WaitFor(index, done))
                return;
            {
                // TransfersEnded may be opening the same slot, so whichever comes first opens it
                // for both.
                std::lock_guard<std::mutex> l(mutex_);
                if (!file.IsOpen() && !file.Open(sections_[i].path, platform::File::Mode::Read))
                    return;
            }
            // With 600000 bytes ready, the loop below reads 262144, 262144 and 75712. A shorter
            // read is fine, because done advances by what was got.
            const uint64_t upTo = std::min<uint64_t>(written_[index], want);
            while (done < upTo) {
                if (stop_)
                    return;
                const size_t ask = static_cast<size_t>(std::min<uint64_t>(upTo - done, kReadBlock));
                const int64_t got = file.ReadAt(block.get(), ask, static_cast<int64_t>(done));
                // Shorter than its writer said: the file was changed by someone else.
                if (got <= 0)
                    return;
                ctx.MD5Update(block.get(), static_cast<uint32_t>(got));
                done += static_cast<uint64_t>(got);
                digested_ += static_cast<uint64_t>(got);
            }
        }
    }
    unsigned char digest[16];
    ctx.MD5Final(digest);
    hex_ = MD5_CTX::ToHex(digest);
    ok_ = true;
}

bool DigestFollower::TransfersEnded() {
    bool ok = true;
    {
        // Setting the flag under the lock means a waiter cannot miss it. One file's failure does
        // not stop the loop, so the others are still opened and noted.
        std::lock_guard<std::mutex> l(mutex_);
        transfersEnded_ = true;
        for (size_t i = 0; i < sections_.size(); ++i) {
            if (sections_[i].length == 0)
                continue;
            platform::File& file = files_[i];
            if (!file.IsOpen() && !file.Open(sections_[i].path, platform::File::Mode::Read))
                ok = false;
            else if (!file.Identity(ended_[i]))
                ok = false;
        }
    }
    wake_.notify_all();
    return ok;
}

bool DigestFollower::Unchanged(int index, const platform::FileIdentity& now) {
    std::lock_guard<std::mutex> l(mutex_);
    return index >= 0 && static_cast<size_t>(index) < sections_.size() && files_[index].IsOpen() &&
           ended_[index] == now;
}

// Works once per Start, as the join leaves nothing joinable for a second call. On failure hex is
// left untouched.
bool DigestFollower::Finish(std::string& hex) {
    if (!thread_.joinable())
        return false;
    // Called before the transfers were said to have ended, it must not wait
    // for bytes that will never come.
    {
        std::lock_guard<std::mutex> l(mutex_);
        transfersEnded_ = true;
    }
    wake_.notify_all();
    thread_.join();
    const bool ok = ok_;
    if (ok)
        hex = hex_;
    ok_ = false;
    return ok;
}

// Afterwards no other thread of this object touches files_, so the callers may close or move them
// without the lock.
void DigestFollower::HaltThreads() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (closer_.joinable())
        closer_.join();
}

void DigestFollower::Stop() {
    HaltThreads();
    for (platform::File& file : files_)
        file.Close();
    ok_ = false;
}

void DigestFollower::StopClosingLater() {
    HaltThreads();
    ok_ = false;
    try {
        auto files = std::make_shared<std::vector<platform::File>>();
        for (platform::File& file : files_) {
            if (file.IsOpen())
                files->push_back(std::move(file));
        }
        // The closer shares ownership of the list and never refers to this object's slots.
        // HaltThreads has already joined any earlier closer, which makes this assignment legal.
        closer_ = std::thread([files] {
            for (platform::File& file : *files)
                file.Close();
        });
    } catch (const std::exception&) {
        // No thread (or no memory for the list): closed here, where the
        // vector's destructor leaves any it had taken.
    }
    for (platform::File& file : files_)
        file.Close();
}
