// The download engine: fetches one update package over HTTP or HTTPS in four
// byte-range sections in parallel, joins them into "update.td" beside the
// executable, and accepts it as "update.zip" only when its length and MD5 are right.
// The MD5 is computed while the sections arrive, and "update.td" is read again
// for it only when something changed the file after the join.
//
// Use, on a worker thread:
//     auto engine = std::make_shared<CHttpDownload>();
//     info.downloadedSize = info.totalSize = 0;
//     int r = engine->StartDownload(info);          // blocks until the run has ended
//     if (r == 1) r = engine->CheckDownloadFile(info);
// and from any other thread: engine->PauseDownload(bool), engine->stopDownload(),
// and progress as info.downloadedSize / info.totalSize read under
//     std::lock_guard<std::mutex> l(progressMutex);
// Results are 1 or a negative code; DownloadErrorText gives the text of a code.
//
// Trusted certificate authorities: the system's store. One more CA may be
// trusted beside it by naming a PEM file in the environment variable
// UPDATER_CA_FILE (read when an engine is created). Peer and host verification
// are always on.
#pragma once
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/DigestFollower.h"
#include "download/Signature.h"
#include "platform/FileIo.h"
#include "download/TrustedCa.h"

// Result codes of StartDownload and CheckDownloadFile.
enum DownloadResult : int {
    kDownloadOk = 1,
    kDownloadNoLength = -1,         // the length query failed or gave 0 or less
    kDownloadCreateFailed = -2,     // "update.td" cannot be created
    kDownloadCombineFailed = -3,    // a section file cannot be read, or the join cannot be written
    kDownloadSizeShort = -4,        // a section is short, or "update.td" has the wrong length
    kDownloadMd5Wrong = -5,         // the digest differs from the expected one
    kDownloadUserStop = -7,         // stopDownload() ended the run
    kDownloadRenameFailed = -8,     // the accepted file cannot be renamed to "update.zip"
    kDownloadNoDiskSpace = -9,      // the sections and "update.td" would not fit on the disk
    kDownloadSignatureWrong = -10,  // a signed product's package lacks a signature that verifies
};

// The window's text for a result code; empty for 1 and for unknown codes.
[[nodiscard]] const char* DownloadErrorText(int code);

// The environment variable that names one extra trusted CA file (PEM).
extern const char kCaFileVariable[];

// One package download. The caller owns it and fills url and md5; the engine
// fills the rest, writing under progressMutex while a run may be watched.
// Another thread reads or copies it only under progressMutex.
struct DownloadInfo {
    std::string url;             // handed to the transfer library unchanged
    std::string tempFile;        // set by StartDownload: <executable's folder>update.td
    std::string md5;             // expected digest as hexadecimal text, either case
    int64_t downloadedSize = 0;  // bytes written to section files in the current run
    int64_t totalSize = 0;       // the package length, once the length query gave one
};

// Guards DownloadInfo::downloadedSize, process-wide.
extern std::mutex progressMutex;
// Chunks written to section files since the run's watchdog started; only its
// changes matter.
extern std::atomic<uint64_t> recvChunkCount;

// A run whose sections together received fewer than kSlowDripBytes in the last
// slow-drip window (util/Waits.h; paused time not counted) is ended as one with
// no data is: a server that drips a byte now and then must not keep it alive
// for good.
constexpr uint64_t kSlowDripBytes = 4096;

// One byte range [start, end) of the package and its section file.
struct CHttpSect {
    int64_t start = 0;
    int64_t end = 0;
    uint64_t writeSize = 0;  // bytes appended to the section file in the current run
    std::string fileName;    // tempFile followed by the section number
    platform::File file;     // open from the section's first chunk until its thread ends
    CURL* curl = nullptr;    // the handle of the section's current attempt
};

class CHttpDownload;

// The argument of a section thread and the user data of its callbacks.
struct SectThreadParam {
    CHttpDownload* owner = nullptr;
    int index = 0;
};

class CHttpDownload {
  public:
    static constexpr int kSections = 4;

    CHttpDownload();
    // Safe after any run, including a stopped one. Never call it while
    // StartDownload runs: stop the run and let it return first.
    virtual ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Runs one download into "update.td"; 1, -1, -2, -3, -4, -7 or -9. info must
    // outlive the run and the CheckDownloadFile that follows. Runs of all engines
    // in the process take turns.
    [[nodiscard]] int StartDownload(DownloadInfo& info);
    // Checks the length and digest of the latest run's "update.td" and renames it
    // to "update.zip": 1, -4, -5 or -8. A rejected file is deleted.
    [[nodiscard]] int CheckDownloadFile(DownloadInfo& info);

    // Pauses (true) or resumes (false) every section; a paused download is never
    // ended for want of data. The state outlives a run: a run started while
    // paused waits for the resume. Any thread, any time.
    void PauseDownload(bool pause);
    // Ends the running download, also while it waits for the length query or
    // is paused (StartDownload returns -7); when none runs, it ends the next one
    // as soon as it starts. Any thread, any time.
    void stopDownload();

    // The steps of a run, public for the threads and for tests.
    [[nodiscard]] int64_t GetContentLength();
    // Joins one section into the combined file at its offset and deletes the
    // section file. The first section of an empty combined file becomes that
    // file by a rename; the others are copied by the kernel.
    [[nodiscard]] bool FileCombine(CHttpSect* sect, platform::File& dst);
    [[nodiscard]] uint32_t ThreadHttpDownloadImpl(int index);
    [[nodiscard]] size_t OnSectData(const char* data, size_t size, size_t count, int index);
    [[nodiscard]] bool WriteFile(const std::string& fileName, const char* data, size_t length,
                                 uint64_t& writeSize, platform::File& file);
    [[nodiscard]] uint32_t CheckNetThreadImpl();
    [[nodiscard]] int OnSectProgress(int index);

    // From now on a package is accepted only when the signature (base64)
    // verifies against the key; a key of State::None takes none. Call before
    // a run, not during one.
    void RequireSignature(const PackageKey& key, const std::string& signatureBase64) {
        packageKey_ = key;
        signature_ = signatureBase64;
    }

    // From now on a failed or stopped run keeps its section files with a record
    // of the package beside them, and a later run of the same package, still
    // the same on the server, asks only for the bytes missing. Call before a
    // run, not during one.
    void EnableResume(bool on) { resume_ = on; }

    // True when the latest CheckDownloadFile took the digest computed during
    // the transfer; false when it had to read "update.td" again.
    [[nodiscard]] bool DigestFollowedTransfer() const { return digestFollowed_; }

    // The identity "update.zip" had when the latest CheckDownloadFile accepted
    // it; false when none was accepted (or its identity could not be read).
    bool AcceptedPackage(platform::FileIdentity& out) const {
        out = package_;
        return packageKnown_;
    }

  private:
    // The steps of StartDownload and CheckDownloadFile up to their result;
    // every failure returns its code and leaves the clean-up to the one exit.
    int RunDownload();
    int CheckPackage(DownloadInfo& info);
    // The one exit of a failed run: the digest stops, and the files the code
    // says are of no use are deleted (section files for a short section,
    // unless kept for resuming, and for a combined file that cannot be made;
    // the combined file too when it cannot be joined).
    int Fail(int code);
    // The one exit of a package that fails its check: the digest stops, the
    // file is deleted and its progress taken back.
    int RejectPackage(DownloadInfo& info, int code);
    // Sets the four sections' bounds and files (keeping the files and their
    // bytes when keepFiles), and starts the digest of them.
    void PlanSections(bool keepFiles, std::vector<DigestFollower::Section>& digestPlan);
    // Resuming: the server's validator from the length query; whether an
    // earlier run's sections may be kept (their sizes in kept_); the record of
    // this run; the restart when the server no longer has that package; and
    // the record's removal once there is nothing left to resume.
    void ReadValidator(CURL* curl);
    [[nodiscard]] bool PrepareResume();
    void SaveResumeRecord();
    void RestartFromNothing();
    void DropResume();
    [[nodiscard]] bool KeepForResume() const { return keepForResume_; }
    // Runs count section threads and the watchdog until the threads end.
    void RunTransfers(int count);
    // Drops what an earlier attempt of the one stream left.
    void RestartOneStream(CHttpSect& sect);
    void ApplyTlsTrust(CURL* curl) const;
    void DeleteSectionFiles();
    // Sleeps one step of the watchdog, or less when the run ends meanwhile;
    // true when the run is too slow to go on (see kSlowDripBytes).
    bool WatchSleep();
    // Sets the options every request of the engine shares.
    void ApplyCommonOptions(CURL* curl) const;
    static void LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void UnlockShared(CURL*, curl_lock_data data, void* user);

    DownloadInfo* info = nullptr;
    CHttpSect sects[kSections];
    SectThreadParam threadParams[kSections];
    std::thread checkNetThread;
    std::atomic<bool> noDataStop{false};
    std::atomic<bool> userStop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> pauseChanged[kSections] = {};
    std::atomic<bool> running{false};
    int64_t totalSize = 0;
    // Bytes the sections received in this run, and the watchdog's samples of
    // it (milliseconds since the run began, count) over the slow-drip window.
    std::atomic<uint64_t> recvBytes_{0};
    std::deque<std::pair<int64_t, uint64_t>> dripSamples_;
    std::chrono::steady_clock::time_point dripStart_;

    // Set by a section whose answer is not its range: the sections end and the
    // package is fetched in one stream (oneStream_) by section 0.
    std::atomic<bool> rangesIgnored_{false};
    std::atomic<bool> oneStream_{false};
    // Per section, of its current attempt: the first byte asked for, and
    // whether the answer was looked at yet.
    int64_t askedFirst_[kSections] = {};
    bool answerChecked_[kSections] = {};

    TrustedCa trustedCa_;
    std::mutex watchMutex_;
    std::condition_variable watchWake_;

    // DNS answers and TLS sessions are shared by all requests of the engine,
    // so that the sections resume the length query's session.
    CURLSH* share_ = nullptr;
    std::mutex shareLocks_[CURL_LOCK_DATA_LAST];

    // The digest computed while the package arrives, and whether it still
    // stands for the files (nothing changed them under it).
    DigestFollower follower_;
    bool followed_ = false;
    bool combinedKnown_ = false;
    platform::FileIdentity combined_;
    bool digestFollowed_ = false;
    bool packageKnown_ = false;
    platform::FileIdentity package_;

    PackageKey packageKey_;
    std::string signature_;

    bool resume_ = false;
    std::string headEtag_;
    std::string headLastModified_;
    int64_t kept_[kSections] = {};
    bool resumedRun_ = false;     // the sections continue an earlier run's files
    bool keepForResume_ = false;  // this run's record is on disk
    std::atomic<bool> resumeRejected_{false};
    curl_slist* ifRangeHeader_ = nullptr;
};
