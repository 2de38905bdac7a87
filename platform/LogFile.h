// The run's log file, opened by a name that someone else may have prepared: it
// is created private to the user, never through a symbolic link, and used only
// when what stands at the name is a plain file of ours that no other name shares.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file (mode 0600) or opens the one there for appending. False,
    // with nothing opened, for a link, a special file (a FIFO is never waited
    // on), a file of another user or one with a second name.
    [[nodiscard]] bool Open(const std::string& path);
    [[nodiscard]] bool IsOpen() const;
    // Appends one piece in one write; a full disk or a failing write loses it.
    void Write(const char* data, size_t size);
    void Close();

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace platform
