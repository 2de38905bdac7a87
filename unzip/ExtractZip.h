// Installs a zip package's tree into a folder, exported with C linkage.
//
// The install is all or nothing. The package is first checked whole (names,
// entry kinds, sizes against free space), then staged in a folder inside the
// install folder (so on the same file system), each entry's size and CRC
// checked as it is written and every staged file synced. Only then are the
// files moved into place one by one by rename, each replaced file renamed
// aside, not deleted, until all are in. A failure in that phase renames every
// new file back out and every old one back in. A journal in the staging folder
// names the moves before the first one, so when the process dies (even by
// signal 9) in the middle, the next call on the same folder first puts the old
// files back, then does its own work. Once the journal is marked complete, an
// interruption only leaves staging to remove.
//
// So after EXTRACT_ZIP_OK the folder holds the new version and no staging;
// after any other result it holds the old version as it was, except after
// EXTRACT_ZIP_ROLLBACK_FAILED and EXTRACT_ZIP_RECOVERY_FAILED, when the journal
// stays and the next call finishes putting the old version back before it does
// anything else. Files of the folder that the package does not name are never
// touched. Calls on one folder are serialised by a lock on the folder; a second
// one meanwhile gets EXTRACT_ZIP_BUSY.
#pragma once
#include <wchar.h>

// The library is built with hidden symbols; these are its exports.
#ifdef _WIN32
#ifdef EXTRACT_ZIP_BUILDING
#define EXTRACT_ZIP_API __declspec(dllexport)
#else
#define EXTRACT_ZIP_API
#endif
#else
#define EXTRACT_ZIP_API __attribute__((visibility("default")))
#endif

extern "C" {

enum ExtractZipResult {
    EXTRACT_ZIP_OK = 0,
    EXTRACT_ZIP_BAD_ARGUMENTS = 1,    // a null or empty path, one not convertible, flags not 0
    EXTRACT_ZIP_FOLDER_FAILED = 2,    // the install folder cannot be created or opened
    EXTRACT_ZIP_BUSY = 3,             // another extraction into this folder is running
    EXTRACT_ZIP_RECOVERY_FAILED = 4,  // an interrupted install could not be undone; nothing done
    EXTRACT_ZIP_OPEN_FAILED = 5,      // the archive is missing, truncated or not a zip archive
    EXTRACT_ZIP_UNSAFE_NAME = 6,      // an entry would land outside the folder
    EXTRACT_ZIP_BAD_NAME = 7,         // an entry name cannot be decoded or written here
    EXTRACT_ZIP_DUPLICATE_NAME = 8,   // two entries for one target, or a file where a folder goes
    EXTRACT_ZIP_LINK_ENTRY = 9,       // an entry is a symbolic link or another special file
    EXTRACT_ZIP_UNSUPPORTED_ENTRY = 10,  // an entry is encrypted or compressed in an unknown way
    EXTRACT_ZIP_TARGET_CONFLICT = 11,    // the folder holds a link, or a file where a folder goes
    EXTRACT_ZIP_NO_SPACE = 12,           // the file system lacks room for the package
    EXTRACT_ZIP_CORRUPT_ENTRY = 13,      // an entry's CRC or size is wrong, or it cannot be read
    EXTRACT_ZIP_WRITE_FAILED = 14,       // the staged files cannot be created or written
    EXTRACT_ZIP_MOVE_FAILED = 15,        // moving into place failed; the old files were put back
    EXTRACT_ZIP_ROLLBACK_FAILED = 16,    // moving failed and some old files are not back yet;
                                         // the next call on the folder puts them back first
    EXTRACT_ZIP_PACKAGE_CHANGED = 17,    // the package is not the file it was checked as
};

// What a file is and when it last changed, as the system records it: two equal
// identities of one path mean the same file, unchanged in between.
struct ExtractZipFileId {
    unsigned long long device;
    unsigned long long inode;
    long long size;
    long long modifiedNs;
    long long changedNs;
};

// ExtractZipToDir from the very file that was checked before: the package is
// opened once, and when that open file's identity is not *expected (another
// file was put at the path, or this one was written to since), nothing is
// done and the result is EXTRACT_ZIP_PACKAGE_CHANGED. expected may be null.
EXTRACT_ZIP_API int ExtractZipToDirChecked(const wchar_t* zipPath, const wchar_t* folder, int flags,
                                           const struct ExtractZipFileId* expected);

// zipPath: the package; folder: the install folder, created with its parents
// when missing; flags: 0 (other values are refused). Returns an ExtractZipResult.
EXTRACT_ZIP_API int ExtractZipToDir(const wchar_t* zipPath, const wchar_t* folder, int flags);

// Only the recovery that ExtractZipToDir begins with: puts back the old version
// that an interrupted install left half replaced in the folder, and removes its
// staging, without installing anything. For a start-up that wants the folder
// whole before the client runs again. EXTRACT_ZIP_OK (also when there was
// nothing to do, or no folder), EXTRACT_ZIP_BAD_ARGUMENTS, EXTRACT_ZIP_FOLDER_FAILED,
// EXTRACT_ZIP_BUSY or EXTRACT_ZIP_RECOVERY_FAILED.
EXTRACT_ZIP_API int ExtractZipRecoverDir(const wchar_t* folder);

// What a recovery found in the folder.
enum ExtractZipRecovery {
    EXTRACT_ZIP_NOTHING_FOUND = 0,  // no interrupted install
    EXTRACT_ZIP_UNDONE = 1,         // files had moved: put back, the old version stands
    EXTRACT_ZIP_COMPLETED = 2,      // the install was complete: the new version stays
    EXTRACT_ZIP_LEFTOVER = 3,       // staging only (nothing had moved, or a clean-up
                                    // was cut short): removed, the folder unchanged
    EXTRACT_ZIP_SET_ASIDE = 4,      // a journal that cannot be read (not ours, or
                                    // damaged): its staging renamed aside, untouched,
                                    // as ".unzip-staging-damaged-<date>" (see
                                    // ExtractZipSetAsideText), the folder unchanged
};

// ExtractZipRecoverDir, also telling what it found (an ExtractZipRecovery) in
// *found when found is not null. On a failure *found says what was found
// before the recovery stopped.
EXTRACT_ZIP_API int ExtractZipRecoverDirReport(const wchar_t* folder, int* found);

// What the last ExtractZipToDir on the calling thread failed at, when the system
// said: the path and the system's reason ("/p/x: Permission denied"); empty
// otherwise. Valid until the thread's next call; never null.
EXTRACT_ZIP_API const char* ExtractZipFailureText(void);

// Where the last recovery on the calling thread put a staging it could not
// read (EXTRACT_ZIP_SET_ASIDE); empty otherwise. Valid until the thread's next
// call; never null.
EXTRACT_ZIP_API const char* ExtractZipSetAsideText(void);

// A short English text for a result code, for the install step's log; never null.
EXTRACT_ZIP_API const char* ExtractZipResultText(int code);
}
