#include "unzip/ExtractZip.h"
#include "unzip/FailureNote.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <zip.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"
#include "unzip/EntryWriter.h"
#include "unzip/FileOps.h"
#include "unzip/FolderLock.h"
#include "unzip/PackagePlan.h"
#include "unzip/StepHook.h"
#include "unzip/Transaction.h"

namespace unzip {

namespace {

class Archive {
  public:
    Archive(const std::string& path, const ExtractZipFileId* expected) {
        // Opening converts every entry's DOS time with mktime, which resets the C
        // library's time-zone state. The C library locks that inside, where
        // ThreadSanitizer cannot see it, so opens are serialised here: opening is
        // short, and extractions are rare.
        static std::mutex openMutex;
        std::lock_guard<std::mutex> lock(openMutex);
        int error = 0;
#ifdef _WIN32
        // Only a plain file is opened (no device, no link), once: the handle
        // that is compared with the checked identity is the one the library
        // reads. No one may write to the file or put another in its place
        // while it is open.
        (void)error;
        std::wstring wide;
        if (KindOf(path) != Kind::File || !platform::ToWide(path, platform::Codeset::Native, wide))
            return;
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        bool usable = GetFileType(h) == FILE_TYPE_DISK;
        if (usable && expected && !Matches(h, *expected)) {
            changed_ = true;
            usable = false;
        }
        zip_error_t zipError;
        zip_error_init(&zipError);
        // The source owns the handle from here on, and closes it when freed.
        zip_source_t* source =
            usable ? zip_source_win32handle_create(h, 0, -1, &zipError) : nullptr;
        if (source) {
            archive_ = zip_open_from_source(source, ZIP_RDONLY, &zipError);
            if (!archive_)
                zip_source_free(source);
        } else {
            CloseHandle(h);
        }
        zip_error_fini(&zipError);
#else
        // Opened without waiting and used only when it is a regular file: a
        // FIFO put in the package's place must not hold the install for good.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        int state = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
        if (state >= 0 && expected && !Matches(st, *expected)) {
            changed_ = true;
            state = -1;
        }
        if (state >= 0 && fcntl(fd, F_SETFL, state & ~O_NONBLOCK) == 0)
            archive_ = zip_fdopen(fd, ZIP_RDONLY, &error);
        // The archive owns the descriptor once it is open.
        if (!archive_)
            close(fd);
#endif
    }
    ~Archive() {
        if (archive_)
            zip_discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const {
        return archive_;
    }
    // Whether the file at the path was not the one expected.
    bool changed() const {
        return changed_;
    }

  private:
#ifdef _WIN32
    // The same reading of an open file as the identity the download step
    // recorded (platform/FileIo.h): volume, file index, length, and the
    // last-write and change times in 100 ns units.
    static bool Matches(HANDLE h, const ExtractZipFileId& id) {
        BY_HANDLE_FILE_INFORMATION info;
        FILE_BASIC_INFO basic;
        if (!GetFileInformationByHandle(h, &info) ||
            !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
            (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            return false;
        const uint64_t index =
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        const int64_t size = static_cast<int64_t>(
            (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
        return info.dwVolumeSerialNumber == id.device && index == id.inode && size == id.size &&
               basic.LastWriteTime.QuadPart * 100 == id.modifiedNs &&
               basic.ChangeTime.QuadPart * 100 == id.changedNs;
    }
#else
    static bool Matches(const struct stat& st, const ExtractZipFileId& id) {
        return static_cast<unsigned long long>(st.st_dev) == id.device &&
               static_cast<unsigned long long>(st.st_ino) == id.inode &&
               static_cast<long long>(st.st_size) == id.size &&
               static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec ==
                   id.modifiedNs &&
               static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec ==
                   id.changedNs;
    }
#endif

    zip_t* archive_ = nullptr;
    bool changed_ = false;
};

bool ToNative(const wchar_t* text, std::string& out) {
    return text && *text && platform::FromWide(text, platform::Codeset::Native, out) &&
           !out.empty();
}

// Nothing may be in the way where the package puts a folder or a file: a link
// would carry the writes out of the install folder, and a file cannot become a
// folder (nor a folder a file) without losing what it holds.
int CheckTarget(const std::string& root, const PackagePlan& plan) {
    for (const std::string& f : plan.folders) {
        Kind kind = KindOf(root + "/" + f);
        if (kind != Kind::Missing && kind != Kind::Folder)
            return EXTRACT_ZIP_TARGET_CONFLICT;
    }
    for (const PlannedFile& f : plan.files) {
        Kind kind = KindOf(root + "/" + f.path);
        if (kind == Kind::Folder || kind == Kind::Error)
            return EXTRACT_ZIP_TARGET_CONFLICT;
    }
    return EXTRACT_ZIP_OK;
}

// Refuses before writing when the declared sizes cannot fit, so that a package
// that would fill the disk fails at once instead of half way. Since no entry is
// allowed to grow beyond its declared size, this bound holds for the writing.
int CheckSpace(const std::string& root, const PackagePlan& plan) {
    Space space;
    if (!SpaceOf(root, space))
        return EXTRACT_ZIP_OK;  // unknown: let the writes tell
    const unsigned long long block = space.block;
    const unsigned long long limit = std::numeric_limits<unsigned long long>::max() / 2;
    // A block of slack per file and folder for its metadata, and a few for the journal.
    unsigned long long need = block * (plan.files.size() + plan.folders.size() + 8);
    for (const PlannedFile& f : plan.files) {
        if (f.size > limit - need)
            return EXTRACT_ZIP_NO_SPACE;
        need += (f.size + block - 1) / block * block;
    }
    if (need > space.available)
        return EXTRACT_ZIP_NO_SPACE;
    // File systems that count inodes report a total; those that do not report 0.
    unsigned long long nodes = plan.files.size() + plan.folders.size() + 8;
    if (space.nodes != 0 && nodes > space.freeNodes)
        return EXTRACT_ZIP_NO_SPACE;
    return EXTRACT_ZIP_OK;
}

int Stage(zip_t* archive, const PackagePlan& plan, const std::string& root, Transaction& tx) {
    int result = tx.BeginStaging();
    if (result != EXTRACT_ZIP_OK)
        return result;
    for (const std::string& f : plan.folders) {
        if (!MakeFolders(tx.StagedPath(f))) {
            tx.DiscardStaging();
            return EXTRACT_ZIP_WRITE_FAILED;
        }
    }
    for (const PlannedFile& f : plan.files) {
        result = WriteEntry(archive, f, tx.StagedPath(f.path), root + "/" + f.path);
        if (result == EXTRACT_ZIP_OK && !StepAllowed("staged:" + f.path))
            result = EXTRACT_ZIP_WRITE_FAILED;
        if (result != EXTRACT_ZIP_OK) {
            tx.DiscardStaging();
            return result;
        }
    }
    if (!tx.SyncStaged(plan.folders)) {
        tx.DiscardStaging();
        return EXTRACT_ZIP_WRITE_FAILED;
    }
    return EXTRACT_ZIP_OK;
}

// Everything after the recovery, with the folder locked and whole.
// Every path the install will use must be one that the system, and every
// program that later opens the installed files, can take: the staged copy's
// path is the longest of them.
int CheckPathLengths(const std::string& root, const PackagePlan& plan, const Transaction& tx) {
    for (const PlannedFile& f : plan.files) {
        if (!PathFits(tx.StagedPath(f.path)) || !PathFits(root + "/" + f.path))
            return EXTRACT_ZIP_BAD_NAME;
    }
    for (const std::string& f : plan.folders) {
        if (!PathFits(tx.StagedPath(f)))
            return EXTRACT_ZIP_BAD_NAME;
    }
    return EXTRACT_ZIP_OK;
}

int Install(const std::string& zip, const std::string& root, Transaction& tx,
            const ExtractZipFileId* expected) {
    Archive archive(zip, expected);
    if (archive.changed())
        return EXTRACT_ZIP_PACKAGE_CHANGED;
    if (!archive.get())
        return EXTRACT_ZIP_OPEN_FAILED;
    PackagePlan plan;
    int result = BuildPlan(archive.get(), plan);
    if (result == EXTRACT_ZIP_OK)
        result = CheckPathLengths(root, plan, tx);
    if (result == EXTRACT_ZIP_OK)
        result = CheckTarget(root, plan);
    if (result == EXTRACT_ZIP_OK)
        result = CheckSpace(root, plan);
    if (result == EXTRACT_ZIP_OK)
        result = Stage(archive.get(), plan, root, tx);
    if (result != EXTRACT_ZIP_OK)
        return result;

    std::vector<std::string> files;
    files.reserve(plan.files.size());
    for (const PlannedFile& f : plan.files)
        files.push_back(f.path);
    return tx.Commit(plan.folders, files);
}

bool ToRoot(const wchar_t* folder, std::string& root) {
    if (!ToNative(folder, root))
        return false;
    // A drive's root ("C:\\") keeps its separator, as "/" does.
    while (root.size() > 1 && platform::IsPathSeparator(static_cast<unsigned char>(root.back())) &&
           !(root.size() == 3 && root[1] == ':'))
        root.pop_back();
    return true;
}

int LockFailure(const FolderLock& lock) {
    return lock.state() == FolderLock::State::Busy ? EXTRACT_ZIP_BUSY : EXTRACT_ZIP_FOLDER_FAILED;
}

// Where this thread's last recovery set a staging aside.
thread_local std::string t_setAside;

int Recover(const wchar_t* folder, int* found) {
    t_setAside.clear();
    if (found)
        *found = EXTRACT_ZIP_NOTHING_FOUND;
    std::string root;
    if (!ToRoot(folder, root))
        return EXTRACT_ZIP_BAD_ARGUMENTS;
    if (KindOf(root) == Kind::Missing)
        return EXTRACT_ZIP_OK;
    FolderLock lock(root);
    if (lock.state() != FolderLock::State::Held)
        return LockFailure(lock);
    Transaction tx(root);
    int result = tx.Recover(found);
    t_setAside = tx.SetAsidePath();
    return result;
}

int Extract(const wchar_t* zipPath, const wchar_t* folder, int flags,
            const ExtractZipFileId* expected) {
    std::string zip;
    std::string root;
    if (flags != 0 || !ToNative(zipPath, zip) || !ToRoot(folder, root))
        return EXTRACT_ZIP_BAD_ARGUMENTS;
    if (!MakeFolders(root))
        return EXTRACT_ZIP_FOLDER_FAILED;

    FolderLock lock(root);
    if (lock.state() != FolderLock::State::Held)
        return LockFailure(lock);

    // An install that an earlier process left half done is undone first, even
    // when this call fails later, so the folder is whole again either way.
    Transaction tx(root);
    t_setAside.clear();
    int recovered = tx.Recover();
    t_setAside = tx.SetAsidePath();
    if (recovered != EXTRACT_ZIP_OK)
        return EXTRACT_ZIP_RECOVERY_FAILED;
    try {
        return Install(zip, root, tx, expected);
    } catch (...) {
        // Only allocation throws. Whatever the step, the staging and the journal
        // on disk say what to undo, as after a kill; undo it now, under the lock.
        try {
            return tx.Recover() == EXTRACT_ZIP_OK ? EXTRACT_ZIP_WRITE_FAILED
                                                  : EXTRACT_ZIP_ROLLBACK_FAILED;
        } catch (...) {
            return EXTRACT_ZIP_ROLLBACK_FAILED;
        }
    }
}

}  // namespace

}  // namespace unzip

extern "C" int ExtractZipToDir(const wchar_t* zipPath, const wchar_t* folder, int flags) {
    return ExtractZipToDirChecked(zipPath, folder, flags, nullptr);
}

extern "C" int ExtractZipToDirChecked(const wchar_t* zipPath, const wchar_t* folder, int flags,
                                      const ExtractZipFileId* expected) {
    unzip::ClearFailure();
    try {
        return unzip::Extract(zipPath, folder, flags, expected);
    } catch (...) {
        // Only allocation throws, before the folder was touched or after a
        // failed undo, whose journal the next call picks up.
        return EXTRACT_ZIP_WRITE_FAILED;
    }
}

extern "C" int ExtractZipRecoverDir(const wchar_t* folder) {
    return ExtractZipRecoverDirReport(folder, nullptr);
}

extern "C" int ExtractZipRecoverDirReport(const wchar_t* folder, int* found) {
    try {
        return unzip::Recover(folder, found);
    } catch (...) {
        return EXTRACT_ZIP_RECOVERY_FAILED;
    }
}

extern "C" const char* ExtractZipSetAsideText(void) {
    return unzip::t_setAside.c_str();
}

extern "C" const char* ExtractZipFailureText(void) {
    return unzip::FailureText().c_str();
}

extern "C" const char* ExtractZipResultText(int code) {
    switch (code) {
        case EXTRACT_ZIP_OK:
            return "installed";
        case EXTRACT_ZIP_BAD_ARGUMENTS:
            return "bad arguments";
        case EXTRACT_ZIP_FOLDER_FAILED:
            return "install folder cannot be created or opened";
        case EXTRACT_ZIP_BUSY:
            return "another extraction into the folder is running";
        case EXTRACT_ZIP_RECOVERY_FAILED:
            return "an interrupted install could not be undone";
        case EXTRACT_ZIP_OPEN_FAILED:
            return "archive missing, truncated or not a zip archive";
        case EXTRACT_ZIP_UNSAFE_NAME:
            return "entry name leads outside the folder";
        case EXTRACT_ZIP_BAD_NAME:
            return "entry name cannot be decoded";
        case EXTRACT_ZIP_DUPLICATE_NAME:
            return "entries collide on one target";
        case EXTRACT_ZIP_LINK_ENTRY:
            return "entry is a symbolic link or special file";
        case EXTRACT_ZIP_UNSUPPORTED_ENTRY:
            return "entry encrypted or compressed in an unknown way";
        case EXTRACT_ZIP_TARGET_CONFLICT:
            return "something in the folder is in the way of an entry";
        case EXTRACT_ZIP_NO_SPACE:
            return "not enough free space";
        case EXTRACT_ZIP_CORRUPT_ENTRY:
            return "entry corrupt (CRC or size)";
        case EXTRACT_ZIP_WRITE_FAILED:
            return "cannot write the staged files";
        case EXTRACT_ZIP_MOVE_FAILED:
            return "cannot move into place; old files restored";
        case EXTRACT_ZIP_PACKAGE_CHANGED:
            return "package is not the file that was checked";
        case EXTRACT_ZIP_ROLLBACK_FAILED:
            return "cannot move into place; old files not all restored yet";
        default:
            return "unknown result";
    }
}
