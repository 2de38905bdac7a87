// The small record kept beside the section files of a download that may be
// resumed: which package they belong to (the URL without its time suffix, the
// length, the expected digest) and the server's validator of that package
// (ETag, Last-Modified). A later run keeps the section files only when all of
// it matches what it is asked for and what the server answers now.
#pragma once
#include <cstdint>
#include <string>

struct ResumeRecord {
    std::string url;  // without the time suffix that keeps caches away
    int64_t length = 0;
    std::string etag;
    std::string lastModified;
    std::string md5;

    // The file name of the record for a combined file's name.
    [[nodiscard]] static std::string PathFor(const std::string& tempFile) {
        return tempFile + ".resume";
    }

    // Written to a new file renamed into place, so that a reader finds the
    // old record or the new one, never a part. False when it could not be.
    [[nodiscard]] bool Save(const std::string& path) const;
    // False when there is no record, or it is not one this program wrote.
    [[nodiscard]] static bool Load(const std::string& path, ResumeRecord& out);

    [[nodiscard]] bool SamePackage(const ResumeRecord& o) const {
        return url == o.url && length == o.length && md5 == o.md5;
    }
    // The server still has the same file: its validators are those recorded,
    // and there is one at all.
    [[nodiscard]] bool SameValidator(const ResumeRecord& o) const {
        return (!etag.empty() || !lastModified.empty()) && etag == o.etag &&
               lastModified == o.lastModified;
    }
    // What an If-Range header carries: a strong ETag, else the date.
    [[nodiscard]] std::string IfRangeValue() const;
};

// The URL with a final "?<digits>" or "&<digits>" (the start time the job
// appends) taken off.
[[nodiscard]] std::string UrlWithoutTimeSuffix(const std::string& url);
