// Named pipes between processes of one user: a server of one instance at a time
// and a client that opens an existing pipe without waiting.
//
// A pipe is named by its full path "\\.\Pipe\NAME" (the prefix in any case).
// NAME is case-sensitive here and maps to a Unix-domain socket in the private
// runtime folder ("pipe" sub-folder); it is escaped so that no name reaches
// outside that folder, and hashed when it would not fit a socket address. Both
// sides accept only a peer of their own user. On Windows the path is the
// system's own named pipe (NAME without case), made for this user alone.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class PipeServer {
  public:
    // Creates the one instance of the pipe. Null when the path is not a pipe
    // path, the runtime folder is unusable, or a live server already holds the
    // name; a socket left behind by a server that died is replaced.
    [[nodiscard]] static std::unique_ptr<PipeServer> Create(const std::wstring& path);

    // Closes the instance: a connected client sees the pipe broken, and the
    // name is free for a new server.
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Blocks until a client of this user connects; peers of other users are
    // dropped unseen and the wait goes on. The instance then counts as busy:
    // further clients fail to open it. False when cancelled, already connected,
    // or the wait failed.
    [[nodiscard]] bool WaitForConnection();

    // One read of at most maxBytes: whatever the client has sent by the time the
    // first bytes arrive. False when the client closed without sending, nothing
    // came within timeoutMs (negative: no limit), it was cancelled, or no client
    // is connected.
    [[nodiscard]] bool Read(std::string& out, size_t maxBytes, int timeoutMs = -1);

    // Callable from any thread while the instance exists: makes a blocked or
    // later WaitForConnection or Read return false at once. Lasts for the life
    // of the instance.
    void Cancel();

  private:
    PipeServer() = default;
#ifdef _WIN32
    // Waits for an overlapped operation on the instance, or the cancel event;
    // false (with the operation cancelled) when it did not complete in time.
    [[nodiscard]] bool Complete(void* overlapped, unsigned long& bytes, int timeoutMs);
    void* pipe_ = nullptr;         // the instance's handle
    void* cancelEvent_ = nullptr;  // set by Cancel
    void* ioEvent_ = nullptr;      // signalled when an operation completes
    bool connected_ = false;
    std::atomic<bool> cancelled_{false};
#else
    // Binds a fresh listening socket to the name (which this instance owns).
    [[nodiscard]] bool Listen();
    int dirFd_ = -1;
    int lockFd_ = -1;
    int listenFd_ = -1;
    int connFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool ownsName_ = false;
    std::atomic<bool> cancelled_{false};
    std::string socketName_;
#endif
};

class PipeClient {
  public:
    // Connects to an existing pipe without waiting: an absent pipe, a busy one
    // and one served by another user all fail at once (null).
    [[nodiscard]] static std::unique_ptr<PipeClient> Open(const std::wstring& path);

    ~PipeClient();  // closes the connection
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // Hands the bytes to the pipe in one write; true when all of them went.
    // Waits at most about a second for a server that does not read.
    [[nodiscard]] bool Write(const std::string& bytes);

  private:
#ifdef _WIN32
    explicit PipeClient(void* handle) : handle_(handle) {}
    void* handle_;
#else
    explicit PipeClient(int fd) : fd_(fd) {}
    int fd_;
#endif
};

// The one-shot call: open (retrying a busy or absent pipe until timeoutMs has
// passed), write the bytes once, close. No reply is read. True when the bytes
// were handed over.
[[nodiscard]] bool CallPipeOnce(const std::wstring& path, const std::string& bytes,
                                uint32_t timeoutMs);

// The socket file a pipe path maps to, for tests and tools; empty when the path
// is not a pipe path or the runtime folder is unusable.
[[nodiscard]] std::string PipeSocketPath(const std::wstring& path);

}  // namespace platform
