#include "download/DiskSpace.h"

#include "config/Log.h"
#include "download/HttpDownload.h"
#include "platform/Files.h"

bool FitsTwice(int64_t totalSize, uint64_t freeBytes) {
    if (totalSize <= 0)
        return true;
    // 2t <= f exactly when t <= floor(f / 2), with no product to overflow.
    return static_cast<uint64_t>(totalSize) <= freeBytes / 2;
}

int CheckDiskSpace(const std::string& tempFile, int64_t totalSize) {
    const size_t slash = platform::LastPathSeparator(tempFile);
    const std::string folder =
        slash == std::string::npos ? std::string() : tempFile.substr(0, slash + 1);
    uint64_t freeBytes = 0;
    // A folder whose free space is unknown is not refused on a guess: the
    // writes themselves then report what goes wrong.
    if (!platform::FreeDiskSpace(folder, freeBytes) || FitsTwice(totalSize, freeBytes))
        return kDownloadOk;
    LOG(INFO) << "not enough disk space. need: " << static_cast<uint64_t>(totalSize) * 2
              << "  free: " << freeBytes;
    return kDownloadNoDiskSpace;
}
