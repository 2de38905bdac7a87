#include "download/HttpDownload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "config/Log.h"
#include "config/LogText.h"
#include "download/DiskSpace.h"
#include "download/MD5.h"
#include "download/RangeCheck.h"
#include "util/ExeDir.h"
#include "platform/FileIo.h"
#include "platform/Files.h"
#include "util/TextConv.h"
#include "util/Version.h"
#include "util/Waits.h"

std::mutex progressMutex;
std::atomic<uint64_t> recvChunkCount{0};
const char kCaFileVariable[] = "UPDATER_CA_FILE";

namespace {

// The section threads of the run in progress. They are process-wide, so runs
// take turns through runMutex.
std::thread sectThreadHandles[CHttpDownload::kSections];
std::thread::id sectThreadIds[CHttpDownload::kSections];
std::mutex runMutex;

constexpr int kAttempts = 3;
constexpr long kReceiveBuffer = 256 * 1024;
constexpr long kMaxRedirects = 5;
// Steps of the watchdog (util/Waits.h) without data after which a run ends.
constexpr int kNoDataSteps = 5;
// Keep-alive probes of an idle connection: after two minutes, then every minute.
constexpr long kKeepAliveIdleSeconds = 120;
constexpr long kKeepAliveIntervalSeconds = 60;
const char kProtocols[] = "http,https";

size_t HeaderSinkCallback(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t SectWriteCallback(char* data, size_t size, size_t count, void* user) {
    auto* param = static_cast<SectThreadParam*>(user);
    if (!param || !param->owner)
        return 0;
    return param->owner->OnSectData(data, size, count, param->index);
}

// The length query ends at once on a stop, so that a stop never waits for a
// server that does not answer.
int LengthProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* stop = static_cast<const std::atomic<bool>*>(user);
    return stop && *stop ? -1 : 0;
}

int SectProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* param = static_cast<SectThreadParam*>(user);
    if (!param || !param->owner)
        return 0;
    return param->owner->OnSectProgress(param->index);
}

uint32_t SectThreadProc(SectThreadParam* param) {
    if (!param || !param->owner)
        return static_cast<uint32_t>(-1);
    return param->owner->ThreadHttpDownloadImpl(param->index);
}

uint32_t CheckNetThreadProc(CHttpDownload* owner) {
    if (!owner)
        return static_cast<uint32_t>(-1);
    return owner->CheckNetThreadImpl();
}

// A native path (the platform's file calls' form) as the standard library's
// path: on POSIX its bytes as they are, on Windows read as the UTF-8 it is there.
std::filesystem::path NativeFsPath(const std::string& path) {
    return std::filesystem::u8path(path);
}

// Length of a file, or -1 when it is missing or no regular file.
int64_t FileLength(const std::string& path) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(NativeFsPath(path), ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// What a failed TLS connection came to, in this program's own words, then the
// TLS back end's reason: the verdict reads the same whichever back end the
// build uses, the reason is that back end's own text. The back end's verdict
// number is added only where it gives one (0 is its "fine", and a back end
// that keeps no such number leaves it at 0). Empty for any other failure,
// whose code says it all.
std::string TlsDetail(CURL* curl, CURLcode rc, const char* message) {
    const char* verdict = nullptr;
    switch (rc) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            verdict = "server certificate refused";
            break;
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
            verdict = "trusted certificates unusable";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            verdict = "TLS handshake failed";
            break;
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
            verdict = "TLS set-up failed";
            break;
        default:
            return std::string();
    }
    long verify = 0;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verify);
    std::string detail = std::string(", ") + verdict + ", detail: ";
    detail += message && *message ? message : "none";
    if (verify != 0)
        detail += ", verify result: " + std::to_string(verify);
    return detail;
}

// The system's text for an error number, safe on any thread.
std::string SystemErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Hexadecimal digests compare without regard to letter case, and only ASCII
// letters have a case here, whatever the locale.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

const char* DownloadErrorText(int code) {
    switch (code) {
        case kDownloadNoLength:
            return "get update file length is zero";
        case kDownloadCreateFailed:
            return "open dst write file failed.";
        case kDownloadCombineFailed:
            return "combine file wrong.";
        case kDownloadSizeShort:
            return "download file size is not enough";
        case kDownloadMd5Wrong:
            return "get zip md5 wrong";
        case kDownloadUserStop:
            return "stop by user active";
        case kDownloadRenameFailed:
            return "rename update file failed.";
        case kDownloadNoDiskSpace:
            return "not enough disk space";
        case kDownloadSignatureWrong:
            return "package signature wrong.";
        default:
            return "";
    }
}

CHttpDownload::CHttpDownload() {
    LOG(INFO) << "create CHttpDownload";
    curl_global_init(CURL_GLOBAL_ALL);
    trustedCa_ = LoadTrustedCa();
    for (int i = 0; i < kSections; ++i)
        threadParams[i] = SectThreadParam{this, i};
    share_ = curl_share_init();
    if (share_) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, LockShared);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, UnlockShared);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

void CHttpDownload::LockShared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<CHttpDownload*>(user)->shareLocks_[data].lock();
}

void CHttpDownload::UnlockShared(CURL*, curl_lock_data data, void* user) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        static_cast<CHttpDownload*>(user)->shareLocks_[data].unlock();
}

CHttpDownload::~CHttpDownload() {
    // The watchdog of the latest run has normally been joined by the run; this
    // covers any path that left it, so it never outlives the engine.
    {
        std::lock_guard<std::mutex> l(watchMutex_);
        running = false;
    }
    watchWake_.notify_all();
    if (checkNetThread.joinable())
        checkNetThread.join();
    follower_.Stop();
    for (CHttpSect& sect : sects) {
        if (sect.curl) {
            curl_easy_cleanup(sect.curl);
            sect.curl = nullptr;
        }
        if (sect.file.IsOpen())
            sect.file.Close();
    }
    if (ifRangeHeader_)
        curl_slist_free_all(ifRangeHeader_);
    // Only once no handle uses it any more.
    if (share_)
        curl_share_cleanup(share_);
    curl_global_cleanup();
    LOG(INFO) << "destroy CHttpDownload";
}

void CHttpDownload::ApplyCommonOptions(CURL* curl) const {
    curl_easy_setopt(curl, CURLOPT_URL, info->url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UpdaterUserAgent());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (share_)
        curl_easy_setopt(curl, CURLOPT_SHARE, share_);
}

void CHttpDownload::ApplyTlsTrust(CURL* curl) const {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The CA named here is trusted beside the system's CA folder, which the
    // library keeps searching.
    ApplyTrustedCa(curl, trustedCa_);
}

int64_t CHttpDownload::GetContentLength() {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CURL* curl = curl_easy_init();
        if (curl) {
            ApplyCommonOptions(curl);
            ApplyTlsTrust(curl);
            curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, HeaderSinkCallback);
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(ProductWaits().lengthQueryLimitMs));
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, LengthProgressCallback);
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &userStop);
            char message[CURL_ERROR_SIZE] = {0};
            curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
            CURLcode rc = curl_easy_perform(curl);
            long status = 0;
            if (rc != CURLE_OK) {
                LOG(INFO) << "get content leagth error, strerr: " << curl_easy_strerror(rc)
                          << TlsDetail(curl, rc, message);
            } else if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                       status >= 400) {
                // An error answer's length is that of its error page, not the
                // package's. The server has answered, so asking again changes
                // nothing: the package has no length to be had.
                LOG(INFO) << "length query answered HTTP " << status;
                curl_easy_cleanup(curl);
                return 0;
            } else {
                curl_off_t length = -1;
                if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK) {
                    if (resume_)
                        ReadValidator(curl);
                    // The handle is not kept for section 0: the transfer library
                    // (7.88) keeps a used handle's response headers across a reset,
                    // and a next response whose first header line begins with a
                    // blank (a folded line) is then joined to one of them after it
                    // was freed. Every section takes a fresh handle.
                    curl_easy_cleanup(curl);
                    return static_cast<int64_t>(length);
                }
            }
            curl_easy_cleanup(curl);
        }
        if (userStop)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(ProductWaits().retryPauseMs));
    }
    return 0;
}

void CHttpDownload::DeleteSectionFiles() {
    for (CHttpSect& sect : sects)
        platform::RemoveFile(sect.fileName.c_str());
}

int CHttpDownload::StartDownload(DownloadInfo& infoRef) {
    std::lock_guard<std::mutex> turn(runMutex);
    info = &infoRef;
    const int code = RunDownload();
    return code == kDownloadOk ? code : Fail(code);
}

int CHttpDownload::Fail(int code) {
    follower_.Stop();
    const bool dropSections = (code == kDownloadSizeShort && !KeepForResume()) ||
                              code == kDownloadCreateFailed || code == kDownloadCombineFailed;
    if (dropSections)
        DeleteSectionFiles();
    if (code == kDownloadCombineFailed)
        platform::RemoveFile(info->tempFile.c_str());
    return code;
}

int CHttpDownload::RunDownload() {
    follower_.Stop();
    followed_ = false;
    combinedKnown_ = false;
    digestFollowed_ = false;
    const std::string tempFile = WideToNative(GetExeDir()) + "update.td";
    {
        // The window copies the whole record under this lock, so every write to
        // it that can meet such a copy goes under it too.
        std::lock_guard<std::mutex> l(progressMutex);
        info->tempFile = tempFile;
    }

    totalSize = GetContentLength();
    LOG(INFO) << "zip total size: " << totalSize;
    if (totalSize <= 0) {
        // A stop that ended the length query is the user's, not the server's.
        if (userStop) {
            LOG(INFO) << "stop download avtive by user";
            userStop = false;
            return kDownloadUserStop;
        }
        return kDownloadNoLength;
    }
    const int space = CheckDiskSpace(info->tempFile, totalSize);
    if (space != kDownloadOk)
        return space;

    {
        std::lock_guard<std::mutex> l(progressMutex);
        info->totalSize = totalSize;
    }
    std::vector<DigestFollower::Section> digestPlan(kSections);
    PlanSections(resume_ && PrepareResume(), digestPlan);
    RunTransfers(kSections);
    if (resumeRejected_ && !userStop) {
        RestartFromNothing();
        PlanSections(false, digestPlan);
        RunTransfers(kSections);
    }
    if (rangesIgnored_ && !userStop) {
        // The server sends other bytes than the ranges asked for: what the
        // sections hold is dropped and the package comes once, whole.
        LOG(INFO) << "server ignores byte ranges, fetching the package in one stream";
        DropResume();
        follower_.Stop();
        DeleteSectionFiles();
        {
            std::lock_guard<std::mutex> l(progressMutex);
            info->downloadedSize = 0;
        }
        noDataStop = false;
        for (int i = 0; i < kSections; ++i) {
            CHttpSect& sect = sects[i];
            pauseChanged[i] = false;
            sect.writeSize = 0;
            sect.start = i == 0 ? 0 : totalSize;
            sect.end = totalSize;
            digestPlan[i].length = static_cast<uint64_t>(sect.end - sect.start);
        }
        followed_ = follower_.Start(digestPlan);
        oneStream_ = true;
        RunTransfers(1);
        oneStream_ = false;
    }

    if (userStop) {
        LOG(INFO) << "stop download avtive by user";
        userStop = false;
        return kDownloadUserStop;
    }

    LOG(INFO) << "update zip download finish";
    for (int i = 0; i < kSections; ++i) {
        const CHttpSect& sect = sects[i];
        const uint64_t want = static_cast<uint64_t>(sect.end - sect.start);
        LOG(INFO) << "section " << i << " write size: " << sect.writeSize;
        if (sect.writeSize < want) {
            LOG(INFO) << "tempFile size is not enough. want size: " << want
                      << "  actual size: " << sect.writeSize;
            return kDownloadSizeShort;
        }
    }
    // The sections are whole: they are joined, and there is nothing left to resume.
    DropResume();
    // From here on the section files may be renamed and deleted: the digest
    // holds them open.
    if (followed_ && !follower_.TransfersEnded()) {
        follower_.Stop();
        followed_ = false;
    }

    platform::File dst;
    if (!dst.Open(info->tempFile, platform::File::Mode::CreateEmpty)) {
        LOG(INFO) << "create file failed: " << LogEscaped(info->tempFile)
                  << ", strerr: " << SystemErrorText(errno);
        return kDownloadCreateFailed;
    }
    for (int i = 0; i < kSections; ++i) {
        if (!FileCombine(&sects[i], dst)) {
            // Closed before the exit deletes it, which a system may refuse
            // for an open file.
            dst.Close();
            return kDownloadCombineFailed;
        }
    }
    combinedKnown_ = dst.Identity(combined_);
    if (!dst.Close())
        return kDownloadCombineFailed;
    return kDownloadOk;
}

void CHttpDownload::PlanSections(bool keepFiles, std::vector<DigestFollower::Section>& digestPlan) {
    noDataStop = false;
    const int64_t sectLength = totalSize / kSections;
    int64_t offset = 0;
    int64_t kept = 0;
    for (int i = 0; i < kSections; ++i) {
        CHttpSect& sect = sects[i];
        pauseChanged[i] = false;
        sect.writeSize = keepFiles ? static_cast<uint64_t>(kept_[i]) : 0;
        kept += static_cast<int64_t>(sect.writeSize);
        sect.fileName = info->tempFile + std::to_string(i);
        if (!keepFiles)
            platform::RemoveFile(sect.fileName);
        sect.start = offset;
        sect.end = (i < kSections - 1) ? offset + sectLength : totalSize;
        LOG(INFO) << "section " << i << " size: " << (sect.end - sect.start);
        digestPlan[i] = {sect.fileName, static_cast<uint64_t>(sect.end - sect.start)};
        offset += sectLength;
    }
    // The digest follows the sections from their first byte, starting with
    // what an earlier run left of them.
    followed_ = follower_.Start(digestPlan);
    for (int i = 0; i < kSections && kept > 0; ++i)
        follower_.Written(i, sects[i].writeSize);
    if (kept > 0) {
        std::lock_guard<std::mutex> l(progressMutex);
        info->downloadedSize = kept;
    }
    resumedRun_ = keepFiles;
    if (resume_)
        SaveResumeRecord();
}

void CHttpDownload::RunTransfers(int count) {
    // Before any section can receive a byte: the slow-drip window counts from
    // here, with nothing received.
    recvBytes_ = 0;
    dripStart_ = std::chrono::steady_clock::now();
    dripSamples_.assign(1, {0, 0});
    rangesIgnored_ = false;
    resumeRejected_ = false;
    for (int i = 0; i < count; ++i) {
        threadParams[i] = SectThreadParam{this, i};
        // A thread the system refuses leaves its section short.
        try {
            sectThreadHandles[i] = std::thread(SectThreadProc, &threadParams[i]);
            sectThreadIds[i] = sectThreadHandles[i].get_id();
        } catch (const std::exception&) {
        }
    }

    if (checkNetThread.joinable())
        checkNetThread.join();
    running = true;
    recvChunkCount = 0;
    try {
        checkNetThread = std::thread(CheckNetThreadProc, this);
    } catch (const std::exception&) {
    }

    LOG(INFO) << "wait update zip download....";
    for (std::thread& t : sectThreadHandles) {
        if (t.joinable())
            t.join();
    }
    {
        std::lock_guard<std::mutex> l(watchMutex_);
        running = false;
    }
    watchWake_.notify_all();
    // Woken above, the watchdog ends at once; joining it here means no thread
    // of this run outlives it.
    if (checkNetThread.joinable())
        checkNetThread.join();
    for (std::thread::id& id : sectThreadIds)
        id = std::thread::id();
}

bool CHttpDownload::FileCombine(CHttpSect* sect, platform::File& dst) {
    const int64_t want = sect->end - sect->start;
    platform::FileIdentity dstNow;
    // The first section at the head of a still empty combined file is that
    // file already: it is renamed instead of copied.
    const bool becomeDst =
        info && sect->start == 0 && want > 0 && dst.Identity(dstNow) && dstNow.size == 0;
    platform::File src;
    if (!src.Open(sect->fileName,
                  becomeDst ? platform::File::Mode::ReadWrite : platform::File::Mode::Read)) {
        // An empty section never received a chunk, so it has no file to copy.
        if (want == 0)
            return true;
        LOG(ERROR) << "open file failed. [" << sect->fileName;
        return false;
    }
    platform::FileIdentity srcNow;
    const bool known = src.Identity(srcNow);
    const ptrdiff_t index = sect - sects;
    if (followed_ && !(known && follower_.Unchanged(static_cast<int>(index), srcNow))) {
        // Changed since it was digested: the digest no longer speaks for it,
        // and the check reads the combined file instead.
        follower_.Stop();
        followed_ = false;
    }
    if (becomeDst && known && (srcNow.size <= want || src.Truncate(want)) &&
        platform::RenameFile(sect->fileName, info->tempFile)) {
        dst = std::move(src);
        return true;
    }
    const int64_t copied = dst.CopyFrom(src, 0, sect->start, want);
    if (copied < 0) {
        LOG(INFO) << "combine write failed: " << LogEscaped(info->tempFile)
                  << ", strerr: " << SystemErrorText(errno);
    }
    src.Close();
    platform::RemoveFile(sect->fileName.c_str());
    // A join that could not be written is no package; the caller deletes it.
    return copied >= 0;
}

uint32_t CHttpDownload::ThreadHttpDownloadImpl(int index) {
    CHttpSect& sect = sects[index];
    LOG(INFO) << "download thread " << index << " starting.";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (oneStream_)
            RestartOneStream(sect);
        // What an earlier attempt left in the section file is not asked again.
        const int64_t first = sect.start + std::max<int64_t>(FileLength(sect.fileName), 0);
        // A section that is already whole (or empty, for a package shorter than
        // the number of sections) needs no request: an empty range would be
        // read by a server as a request for the whole package.
        if (first >= sect.end)
            break;

        sect.curl = curl_easy_init();
        if (!sect.curl) {
            if (sect.file.IsOpen())
                sect.file.Close();
            return static_cast<uint32_t>(-1);
        }
        // A handle made while the download is paused starts paused.
        if (paused)
            pauseChanged[index] = true;

        char range[256] = {0};
        std::snprintf(range, sizeof range - 1, "%lld-%lld", static_cast<long long>(first),
                      static_cast<long long>(sect.end - 1));
        if (!oneStream_)
            LOG(INFO) << "request renge: " << range;
        askedFirst_[index] = first;
        answerChecked_[index] = false;

        CURL* curl = sect.curl;
        ApplyCommonOptions(curl);
        curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
        curl_easy_setopt(curl, CURLOPT_POST, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, SectWriteCallback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &threadParams[index]);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, SectProgressCallback);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &threadParams[index]);
        // Larger reads than the library's 16 KiB: fewer calls and writes per
        // byte where the network is fast, and nothing changes where it is slow.
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
        ApplyTlsTrust(curl);
        // One stream asks for the whole package: its server does not serve ranges.
        if (!oneStream_)
            curl_easy_setopt(curl, CURLOPT_RANGE, range);
        if (resumedRun_)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, ifRangeHeader_);
        // An error answer (400 or more) ends the attempt before its body, so
        // an error page never lands in a section file.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        char message[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);

        CURLcode rc = curl_easy_perform(curl);
        if (rc == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            LOG(INFO) << "download thread " << index << " answered HTTP " << status;
        }
        if (rc == CURLE_OK) {
            LOG(INFO) << "download thread " << index << " finish succeed";
            break;
        }
        if (rc == CURLE_PARTIAL_FILE) {
            LOG(INFO) << "Transferred a partial file, need reTry";
            curl_easy_cleanup(sect.curl);
            sect.curl = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(ProductWaits().retryPauseMs));
            continue;
        }
        LOG(INFO) << "download thread " << index
                  << " finish error, strerr: " << curl_easy_strerror(rc)
                  << TlsDetail(curl, rc, message);
        break;
    }
    if (sect.curl) {
        curl_easy_cleanup(sect.curl);
        sect.curl = nullptr;
    }
    if (sect.file.IsOpen())
        sect.file.Close();
    LOG(INFO) << "download thread " << index << " finish.";
    return 0;
}

size_t CHttpDownload::OnSectData(const char* data, size_t size, size_t count, int index) {
    CHttpSect& sect = sects[index];
    const size_t length = size * count;
    // A section never stores more than its planned bytes: a server that ignores
    // the range or sends without end cannot fill the disk. The transfer is
    // ended once the section is whole.
    const uint64_t want = static_cast<uint64_t>(sect.end - sect.start);
    const uint64_t room = sect.writeSize < want ? want - sect.writeSize : 0;
    if (!answerChecked_[index]) {
        answerChecked_[index] = true;
        if (!oneStream_ &&
            !ServesRequestedRange(sect.curl, askedFirst_[index], sect.end - 1, totalSize)) {
            // Asked to resume kept bytes, the server sends others: the
            // package changed, and the run starts again from nothing.
            if (resumedRun_)
                resumeRejected_ = true;
            else
                rangesIgnored_ = true;
            return 0;
        }
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(length, room));
    if (take > 0) {
        if (!WriteFile(sect.fileName, data, take, sect.writeSize, sect.file))
            return 0;
        follower_.Written(index, sect.writeSize);
        ++recvChunkCount;
        recvBytes_ += take;
        std::lock_guard<std::mutex> l(progressMutex);
        info->downloadedSize += static_cast<int64_t>(take);
    }
    return take == length ? length : 0;
}

bool CHttpDownload::WriteFile(const std::string& fileName, const char* data, size_t length,
                              uint64_t& writeSize, platform::File& file) {
    if (!file.IsOpen()) {
        // Only a regular file is ever written: a FIFO or a device put at the
        // name is refused at once instead of blocking the section for good.
        if (!file.Open(fileName, platform::File::Mode::Append)) {
            LOG(INFO) << "open write file failed, strerr: " << SystemErrorText(errno);
            return false;
        }
    }
    if (!file.Write(data, length)) {
        LOG(INFO) << "write file failed, strerr: " << SystemErrorText(errno);
        return false;
    }
    writeSize += length;
    return true;
}

void CHttpDownload::RestartOneStream(CHttpSect& sect) {
    // Its server cannot send the rest of a package from an offset, so every
    // attempt of the one stream takes it from its first byte.
    if (sect.file.IsOpen())
        sect.file.Close();
    if (sect.writeSize == 0 && FileLength(sect.fileName) <= 0)
        return;
    platform::RemoveFile(sect.fileName);
    {
        std::lock_guard<std::mutex> l(progressMutex);
        info->downloadedSize -= static_cast<int64_t>(sect.writeSize);
    }
    sect.writeSize = 0;
    // The digest of the dropped bytes is of no use; the check reads the file.
    follower_.Stop();
    followed_ = false;
}

bool CHttpDownload::WatchSleep() {
    {
        std::unique_lock<std::mutex> l(watchMutex_);
        watchWake_.wait_for(l, std::chrono::milliseconds(ProductWaits().watchdogTickMs),
                            [this] { return !running; });
    }
    // A paused run receives nothing by design: its window starts again.
    if (paused) {
        dripSamples_.clear();
        return false;
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - dripStart_)
                            .count();
    const uint64_t bytes = recvBytes_;
    // After a pause the window starts anew from what had come by then.
    if (dripSamples_.empty())
        dripSamples_.emplace_back(now, bytes);
    dripSamples_.emplace_back(now, bytes);
    const int64_t window = ProductWaits().slowDripWindowMs;
    // The oldest sample kept is the newest one at least a window old.
    while (dripSamples_.size() > 2 && now - dripSamples_[1].first >= window)
        dripSamples_.pop_front();
    const auto& oldest = dripSamples_.front();
    if (now - oldest.first < window || bytes - oldest.second >= kSlowDripBytes)
        return false;
    const int64_t span = now - oldest.first;
    const uint64_t got = bytes - oldest.second;
    LOG(INFO) << "check download too slow: " << got << " bytes in the last " << span / 1000 << "s ("
              << (span > 0 ? got * 1000 / static_cast<uint64_t>(span) : 0)
              << " B/s), exit download thread";
    return true;
}

uint32_t CHttpDownload::CheckNetThreadImpl() {
    bool watch = true;
    bool slow = false;
    if (recvChunkCount == 0) {
        for (int i = 0; i < kNoDataSteps; ++i) {
            if (!running)
                break;
            slow = WatchSleep();
            if (recvChunkCount != 0 || slow)
                break;
        }
        if (recvChunkCount == 0 && !slow) {
            if (paused)
                recvChunkCount = 1;
            else
                watch = false;
        }
    }
    while (watch && running && !slow) {
        const uint64_t seen = recvChunkCount;
        for (int i = 0; i < kNoDataSteps && !slow; ++i) {
            if (!running)
                break;
            slow = WatchSleep();
        }
        if (slow)
            break;
        if (recvChunkCount != seen)
            continue;
        if (paused) {
            ++recvChunkCount;
            continue;
        }
        watch = false;
    }
    if (slow && running) {
        noDataStop = true;
    } else if (!watch && running) {
        LOG(INFO) << "check no data get duration 5s, exit download thread";
        noDataStop = true;
    }
    return 0;
}

int CHttpDownload::OnSectProgress(int index) {
    if (userStop || noDataStop || rangesIgnored_ || resumeRejected_)
        return -1;
    CHttpSect& sect = sects[index];
    if (sect.curl && pauseChanged[index].exchange(false)) {
        curl_easy_pause(sect.curl, paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
    }
    return 0;
}

void CHttpDownload::PauseDownload(bool pause) {
    if (pause == paused)
        return;
    paused = pause;
    // The window in which a resume falls counts as active: the sections take
    // the resume only at their next progress call, and the watchdog must not
    // end the run in that gap.
    if (!pause)
        ++recvChunkCount;
    for (std::atomic<bool>& changed : pauseChanged)
        changed = true;
    LOG(INFO) << "download pause[" << (pause ? 1 : 0) << "]";
}

void CHttpDownload::stopDownload() {
    LOG(INFO) << "stop download enter";
    userStop = true;
}

int CHttpDownload::CheckDownloadFile(DownloadInfo& infoRef) {
    const int code = CheckPackage(infoRef);
    return code == kDownloadOk ? code : RejectPackage(infoRef, code);
}

int CHttpDownload::RejectPackage(DownloadInfo& infoRef, int code) {
    follower_.Stop();
    followed_ = false;
    platform::RemoveFile(infoRef.tempFile.c_str());
    std::lock_guard<std::mutex> l(progressMutex);
    infoRef.downloadedSize = 0;
    return code;
}

int CHttpDownload::CheckPackage(DownloadInfo& infoRef) {
    const int64_t length = FileLength(infoRef.tempFile);
    LOG(INFO) << "dst file size: " << length;
    digestFollowed_ = false;
    packageKnown_ = false;
    if (length != totalSize)
        return kDownloadSizeShort;

    std::string digest;
    if (followed_) {
        // The digest made during the transfer stands for "update.td" only if
        // nothing has touched the file since it was combined.
        platform::FileIdentity now;
        digestFollowed_ = follower_.Finish(digest) && combinedKnown_ &&
                          platform::IdentityOf(infoRef.tempFile, now) && now == combined_;
    }
    followed_ = false;
    if (!digestFollowed_) {
        follower_.Stop();
        digest.clear();
        MD5_CTX ctx;
        (void)ctx.GetFileMD5(digest, infoRef.tempFile);
    }
    // An unreadable file gives no digest, which matches nothing, not even an
    // empty expectation.
    if (digest.empty() || !EqualIgnoringCase(digest, infoRef.md5)) {
        LOG(INFO) << "zip file md5: " << digest << " want md5: " << LogEscaped(infoRef.md5);
        return kDownloadMd5Wrong;
    }

    if (packageKey_.state != PackageKey::State::None) {
        const SignatureCheck signature =
            VerifyPackageSignature(infoRef.tempFile, packageKey_, signature_);
        if (signature != SignatureCheck::Ok) {
            LOG(INFO) << "package refused: " << SignatureCheckText(signature);
            return kDownloadSignatureWrong;
        }
        LOG(INFO) << "package signature verified";
    }

    const std::string zipFile = WideToNative(GetExeDir()) + "update.zip";
    const bool renamed = platform::RenameFile(infoRef.tempFile, zipFile);
    // The digest still holds the deleted section files; letting go of them
    // frees their blocks (a tenth of a second for half a gigabyte), which is
    // done beside the rest of the update, once the package has its name.
    follower_.StopClosingLater();
    if (!renamed) {
        LOG(INFO) << "rename update file failed. [" << zipFile << "]";
        return kDownloadRenameFailed;
    }
    // What the install must find at that name: the file just checked.
    packageKnown_ = platform::IdentityOf(zipFile, package_);
    return kDownloadOk;
}
