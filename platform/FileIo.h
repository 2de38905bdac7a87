// Files by descriptor for the download engine's bulk work: positioned reads,
// copies that the kernel makes without passing the bytes through the process,
// renames, and the identity of a file, by which a later step knows that nothing
// has changed it since.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What a file is and when it last changed. Two equal identities of one path
// mean the same file with the same length, neither written nor truncated in
// between: the system stamps every change, and gives a change that follows a
// look at the stamps a stamp of its own.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// The identity of the file at a path, following no link; false when there is
// no regular file there.
[[nodiscard]] bool IdentityOf(const std::string& path, FileIdentity& out);

// Renames a file, replacing one of the new name; false when it failed.
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);

// True when the process's standard error is a terminal.
[[nodiscard]] bool StandardErrorIsTerminal();

// An open file, closed when the object goes.
class File {
  public:
    enum class Mode {
        Read,         // existing file, reading
        ReadWrite,    // existing file, reading and writing
        CreateEmpty,  // writing; created if missing (0666 less the umask), else emptied
        Append,       // writing at the end; created if missing (0666 less the umask)
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False when the file cannot be opened in that mode, or what stands at the
    // path is no regular file: a FIFO or a device there is never waited on (the
    // open does not block) and never used.
    [[nodiscard]] bool Open(const std::string& path, Mode mode);
    [[nodiscard]] bool IsOpen() const;
    // False when closing reported an error (a write that did not reach the file).
    // Teardown paths close and go on, so the result may be dropped there.
    bool Close();

    // Reads up to length bytes at offset: the count read, 0 at the end of the
    // file, -1 on an error.
    [[nodiscard]] int64_t ReadAt(void* buffer, size_t length, int64_t offset);
    // Copies length bytes of src from srcOffset into this file at dstOffset, in
    // the kernel where it can. The count copied: less than length when src ends
    // first, -1 on an error.
    [[nodiscard]] int64_t CopyFrom(File& src, int64_t srcOffset, int64_t dstOffset, int64_t length);
    // Writes all of the bytes at the file's current position; false on an error
    // (a full disk, ...), with errno telling which.
    [[nodiscard]] bool Write(const void* data, size_t length);
    [[nodiscard]] bool Truncate(int64_t length);
    [[nodiscard]] bool Identity(FileIdentity& out) const;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;  // a file handle; null when closed
#else
    int fd_ = -1;
#endif
};

}  // namespace platform
