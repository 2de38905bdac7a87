#include "tests/unzip/SmallDisk.h"

#include <windows.h>

#include <filesystem>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"

// A Windows program cannot mount a file system; under wine the drives are
// folders of the Linux side, so the server broker mounts one there for us, on
// the folder that drive Z: shows. The system's free-space call then sees it.

namespace testing_support {

namespace {

std::string Script() {
    return SourceDir() + "/tests/fixtures/small_disk.py";
}

std::wstring Wide(const std::string& path) {
    return std::filesystem::u8path(path).wstring();
}

}  // namespace

SmallDisk::SmallDisk(const std::string& dir) : dir_(dir) {
    MakeFolders(dir);
    RunResult r = RunProgram({"python3", Script(), "mount", dir}, 30000);
    mounted_ = r.finished && r.exitCode == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        RunProgram({"python3", Script(), "unmount", dir_}, 30000);
}

unsigned long long SmallDisk::FreeBlocks() const {
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(Wide(dir_).c_str(), nullptr, nullptr, &free))
        return 0;
    return free.QuadPart / 4096;
}

void SmallDisk::FillUp(const std::string& path) const {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::string chunk(64 * 1024, 'f');
    DWORD wrote = 0;
    while (::WriteFile(h, chunk.data(), static_cast<DWORD>(chunk.size()), &wrote, nullptr) &&
           wrote > 0) {
    }
    CloseHandle(h);
}

}  // namespace testing_support
