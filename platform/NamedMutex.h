// Named mutexes in the user's private runtime folder, shared between processes.
// A mutex "exists" while some process holds it; a holder that dies releases it,
// and the next waiter learns that it was abandoned. On Windows these are the
// system's own mutexes in the log-on session's namespace: one exists while a
// handle to it is open, and one is abandoned when its owning thread ends.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };

class NamedMutex {
  public:
    // Opens an existing mutex: succeeds only while another holder has it.
    [[nodiscard]] static std::unique_ptr<NamedMutex> Open(const std::string& name);
    // Creates the mutex (or opens it). With initialOwner the caller holds it at
    // once when nobody else does. Null when the runtime folder is unusable.
    [[nodiscard]] static std::unique_ptr<NamedMutex> Create(const std::string& name,
                                                            bool initialOwner);

    ~NamedMutex();  // closing keeps no hold: a held mutex counts as abandoned
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits up to timeoutMs for the mutex, polling with a short sleep.
    [[nodiscard]] WaitResult Wait(uint32_t timeoutMs);
    // Gives the mutex up in an orderly way (the next waiter sees Acquired).
    void Release();
    [[nodiscard]] bool Held() const { return held_; }

  private:
#ifdef _WIN32
    explicit NamedMutex(void* handle) : handle_(handle) {}
    void* handle_;
#else
    NamedMutex(int fd) : fd_(fd) {}
    [[nodiscard]] WaitResult TryTake();
    int fd_;
#endif
    bool held_ = false;
};

}  // namespace platform
