/*
 * Takes an exclusive flock on a descriptor of the folder without waiting, and holds it until the
 * destructor closes that descriptor. If the open fails, the state stays at its default, Failed.
 */
#include "unzip/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "unzip/FailureNote.h"

namespace unzip {

FolderLock::FolderLock(const std::string& folder) {
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        NoteFailure(folder, errno);
        return;
    }
    int r;
    do {
        r = flock(fd_, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        state_ = State::Held;
    } else {
        // Busy means another open descriptor holds the lock, so no failure is noted.
        state_ = errno == EWOULDBLOCK ? State::Busy : State::Failed;
        if (state_ == State::Failed)
            NoteFailure(folder, errno);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0)
        close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace unzip
