// An exclusive, non-waiting lock on a folder, held through an open descriptor of
// the folder itself so that it leaves no file behind and dies with the process.
// On Windows it is a named mutex of the session, named after the folder's
// resolved path (a folder handle cannot be locked there).
#pragma once
#include <string>

namespace unzip {

class FolderLock {
  public:
    enum class State { Held, Busy, Failed };

    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }

  private:
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
    State state_ = State::Failed;
};

}  // namespace unzip
