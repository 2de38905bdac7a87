// Extraction onto a small file system (a 2 MB tmpfs): a package too large for it
// and a zip bomb fail before filling it, and a disk that fills up half way
// leaves the old version and gives back all the space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/support/Sandbox.h"
#include "tests/unzip/ExtractFixture.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"
#include "unzip/ExtractZipHook.h"

using namespace testing_support;

namespace {

// Mounted for the test's life; the tests need root (as here and in CI) and are
// skipped without it.
class Tmpfs {
  public:
    explicit Tmpfs(const std::string& dir) : dir_(dir) {
        MakeFolders(dir);
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=2m") == 0;
    }
    ~Tmpfs() {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    unsigned long long FreeBlocks() const {
        struct statvfs vfs;
        return statvfs(dir_.c_str(), &vfs) == 0 ? vfs.f_bfree : 0;
    }

  private:
    std::string dir_;
    bool mounted_ = false;
};

class ExtractDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        umask(022);
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        WriteOldVersion(dir);
    }
    void TearDown() override { ExtractZipSetStepHook(nullptr, nullptr); }

    Sandbox sandbox;
    Tmpfs disk{sandbox.Path("disk")};
    std::string zip = sandbox.Path("update.zip");  // outside the small disk
    std::string dir = sandbox.Path("disk/install");
};

TEST_F(ExtractDisk, PackageLargerThanTheDiskFailsBeforeWriting) {
    const auto before = Snapshot(dir);
    const unsigned long long freeBefore = disk.FreeBlocks();
    const struct {
        const char* what;
        uint32_t declared;  // 0: the true size
        int expected;
    } cases[] = {
        {"declared honestly", 0, EXTRACT_ZIP_NO_SPACE},
        {"declared small (zip bomb)", 1000, EXTRACT_ZIP_CORRUPT_ENTRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeZip(zip, {ZipEntry::File("readme.txt", "new readme"),
                                  ZipEntry::File("bomb.bin", std::string(8 << 20, '\0'))}));
        if (c.declared) {
            ASSERT_TRUE(PatchDeclaredSize(zip, "bomb.bin", c.declared));
        }
        EXPECT_EQ(c.expected, Extract(zip, dir));
        EXPECT_EQ(before, Snapshot(dir));
        EXPECT_EQ(freeBefore, disk.FreeBlocks());
    }
}

// Fills the disk from outside once the first large file is staged, as another
// program writing at the same time would.
int FillDisk(const char* step, void* context) {
    if (std::string(step) != "staged:a.bin")
        return 0;
    int fd = open(static_cast<const std::string*>(context)->c_str(), O_WRONLY | O_CREAT, 0644);
    std::string chunk(64 * 1024, 'f');
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
    return 0;
}

TEST_F(ExtractDisk, DiskFillingUpHalfWayLeavesTheOldVersion) {
    const auto before = Snapshot(dir);
    const unsigned long long freeBefore = disk.FreeBlocks();
    ASSERT_TRUE(MakeZip(zip, {ZipEntry::File("readme.txt", "new readme"),
                              ZipEntry::File("a.bin", std::string(256 * 1024, 'a')),
                              ZipEntry::File("b.bin", std::string(256 * 1024, 'b'))}));
    std::string filler = sandbox.Path("disk/filler");
    ExtractZipSetStepHook(FillDisk, &filler);
    EXPECT_EQ(EXTRACT_ZIP_WRITE_FAILED, Extract(zip, dir));
    ExtractZipSetStepHook(nullptr, nullptr);
    EXPECT_EQ(before, Snapshot(dir));
    ASSERT_EQ(0, unlink(filler.c_str()));
    EXPECT_EQ(freeBefore, disk.FreeBlocks());

    // With the space back, the same package installs.
    EXPECT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ("new readme", ReadFile(dir + "/readme.txt"));
}

}  // namespace
