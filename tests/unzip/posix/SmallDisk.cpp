/*
 * Mounts a 2 MB tmpfs on a folder, fills it on demand, and detaches it again when the object goes.
 */
#include "tests/unzip/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/support/Sandbox.h"

namespace testing_support {

SmallDisk::SmallDisk(const std::string& dir) : dir_(dir) {
    MakeFolders(dir);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
}

unsigned long long SmallDisk::FreeBlocks() const {
    struct statvfs vfs;
    return statvfs(dir_.c_str(), &vfs) == 0 ? vfs.f_bfree : 0;
}

void SmallDisk::FillUp(const std::string& path) const {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    std::string chunk(64 * 1024, 'f');
    // A short write keeps the loop going; a full disk makes write return -1, and a failed open
    // skips it.
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
}

}  // namespace testing_support
