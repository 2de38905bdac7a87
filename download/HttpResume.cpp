// The download engine's resumed runs: what an earlier run of the same package
// left is kept only while the server still has that package, and every
// decision is logged in one line.
#include <cstdio>
#include <filesystem>

#include "config/Log.h"
#include "download/HttpDownload.h"
#include "download/ResumeRecord.h"
#include "platform/Files.h"

namespace {

// libcurl owns the header's value, so it is copied into the returned string. Index 0 takes the
// first header of that name, and -1 the last request, so after a redirect the final answer counts.
// An absent header gives an empty string.
std::string HeaderValue(CURL* curl, const char* name) {
    struct curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header ||
        !header->value)
        return std::string();
    return header->value;
}

// An absent file counts as 0 bytes kept, while -1 marks something PrepareResume must refuse.
// symlink_status does not follow links, so a symbolic link gives -1 even when it points at a
// regular file.
int64_t SizeOf(const std::string& path) {
    std::error_code ec;
    // The platform's native path: its bytes on POSIX, UTF-8 on Windows.
    const std::filesystem::path file = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        return std::filesystem::exists(std::filesystem::symlink_status(file, ec)) ? -1 : 0;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace

// Has to run before PrepareResume and SaveResumeRecord, which compare and store these two values.
// A header the server did not send leaves its field empty.
void CHttpDownload::ReadValidator(CURL* curl) {
    headEtag_ = HeaderValue(curl, "ETag");
    headLastModified_ = HeaderValue(curl, "Last-Modified");
}

// True leaves each section file's length in kept_ and a fresh If-Range header; false leaves kept_
// all zero. totalSize and the validators must be set before the call.
bool CHttpDownload::PrepareResume() {
    for (int64_t& k : kept_)
        k = 0;
    const std::string path = ResumeRecord::PathFor(info->tempFile);
    if (!platform::PathExists(path)) {
        LOG(INFO) << "resume: no earlier download of this package";
        return false;
    }
    ResumeRecord now;
    now.url = UrlWithoutTimeSuffix(info->url);
    now.length = totalSize;
    now.etag = headEtag_;
    now.lastModified = headLastModified_;
    now.md5 = info->md5;
    ResumeRecord earlier;
    const char* refusal = nullptr;
    int64_t keep = 0;
    if (!ResumeRecord::Load(path, earlier)) {
        refusal = "its record cannot be read";
    } else if (!earlier.SamePackage(now)) {
        refusal = "it is of another package";
    } else if (!earlier.SameValidator(now)) {
        refusal = "the package changed on the server";
    } else {
        const int64_t sectLength = totalSize / kSections;
        for (int i = 0; i < kSections && !refusal; ++i) {
            // The last section also takes the remainder of the division: with four sections, 1003
            // bytes give ranges of 250, 250, 250 and 253.
            const int64_t want = i < kSections - 1 ? sectLength : totalSize - 3 * sectLength;
            const int64_t size = SizeOf(info->tempFile + std::to_string(i));
            if (size < 0)
                refusal = "a section file is not a plain file";
            else if (size > want)
                refusal = "a section file is longer than its range";
            kept_[i] = size;
            keep += size;
        }
    }
    if (refusal) {
        LOG(INFO) << "resume: the earlier download is not kept, " << refusal
                  << "; starting from nothing";
        // The loop may already have stored lengths, even a -1, before a later section was refused.
        for (int64_t& k : kept_)
            k = 0;
        platform::RemoveFile(path);
        return false;
    }
    LOG(INFO) << "resume: keeping " << keep << " bytes of an earlier download";
    ResumeRecord validator;
    validator.etag = headEtag_;
    validator.lastModified = headLastModified_;
    // A second call would otherwise leak the list built by the first.
    if (ifRangeHeader_)
        curl_slist_free_all(ifRangeHeader_);
    ifRangeHeader_ = curl_slist_append(nullptr, ("If-Range: " + validator.IfRangeValue()).c_str());
    return true;
}

void CHttpDownload::SaveResumeRecord() {
    // Cleared first, so that only a record really written turns it on.
    keepForResume_ = false;
    ResumeRecord record;
    record.url = UrlWithoutTimeSuffix(info->url);
    record.length = totalSize;
    record.etag = headEtag_;
    record.lastModified = headLastModified_;
    record.md5 = info->md5;
    // SameValidator refuses a record with neither value, so writing one would gain nothing.
    if (record.etag.empty() && record.lastModified.empty()) {
        LOG(INFO) << "resume: the server names no validator of the package; this download "
                     "cannot be resumed";
        return;
    }
    keepForResume_ = record.Save(ResumeRecord::PathFor(info->tempFile));
    if (!keepForResume_)
        LOG(INFO) << "resume: the record cannot be written; this download cannot be resumed";
}

void CHttpDownload::RestartFromNothing() {
    LOG(INFO) << "resume: the server sent other bytes than the kept sections' rest; starting "
                 "from nothing";
    follower_.Stop();
    followed_ = false;
    DeleteSectionFiles();
    platform::RemoveFile(ResumeRecord::PathFor(info->tempFile));
    keepForResume_ = false;
    // The lock covers only the progress reset, not the file deletions above.
    std::lock_guard<std::mutex> l(progressMutex);
    info->downloadedSize = 0;
}

// Without the record the next PrepareResume returns false at once. The section files are not
// touched here.
void CHttpDownload::DropResume() {
    if (!resume_)
        return;
    platform::RemoveFile(ResumeRecord::PathFor(info->tempFile));
    keepForResume_ = false;
}
