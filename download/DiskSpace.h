// Whether a package fits beside the updater before any byte of it is written:
// a run holds the four section files and then, while they are joined, the
// combined file too, so it needs twice the package length.
#pragma once
#include <cstdint>
#include <string>

// kDownloadOk (1) when a package of totalSize bytes fits on the disk that holds
// tempFile's folder, or when the free space cannot be learnt; otherwise logs
// INFO "not enough disk space. need: ", the bytes, "  free: ", the bytes, and
// returns kDownloadNoDiskSpace (-9).
[[nodiscard]] int CheckDiskSpace(const std::string& tempFile, int64_t totalSize);

// The rule itself: twice totalSize fits into freeBytes. Never overflows.
[[nodiscard]] bool FitsTwice(int64_t totalSize, uint64_t freeBytes);
