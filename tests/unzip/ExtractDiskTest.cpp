// Extraction onto a small file system (a 2 MB tmpfs): a package too large for it
// and a zip bomb fail before filling it, and a disk that fills up half way
// leaves the old version and gives back all the space.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Sandbox.h"
#include "tests/unzip/ExtractFixture.h"
#include "tests/unzip/SmallDisk.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"
#include "unzip/ExtractZipHook.h"

using namespace testing_support;

namespace {

// The tests need root (as here and in CI) to mount the disk, and are skipped
// without it. (Under wine the Linux side mounts it.)
class ExtractDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUmask(022);
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a small file system here (needs root)";
        WriteOldVersion(dir);
    }
    void TearDown() override { ExtractZipSetStepHook(nullptr, nullptr); }

    Sandbox sandbox;
    SmallDisk disk{sandbox.Path("disk")};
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
struct Filler {
    const SmallDisk* disk;
    std::string path;
};

int FillDisk(const char* step, void* context) {
    if (std::string(step) != "staged:a.bin")
        return 0;
    const Filler* f = static_cast<const Filler*>(context);
    f->disk->FillUp(f->path);
    return 0;
}

TEST_F(ExtractDisk, DiskFillingUpHalfWayLeavesTheOldVersion) {
    const auto before = Snapshot(dir);
    const unsigned long long freeBefore = disk.FreeBlocks();
    ASSERT_TRUE(MakeZip(zip, {ZipEntry::File("readme.txt", "new readme"),
                              ZipEntry::File("a.bin", std::string(256 * 1024, 'a')),
                              ZipEntry::File("b.bin", std::string(256 * 1024, 'b'))}));
    Filler filler{&disk, sandbox.Path("disk/filler")};
    ExtractZipSetStepHook(FillDisk, &filler);
    EXPECT_EQ(EXTRACT_ZIP_WRITE_FAILED, Extract(zip, dir));
    ExtractZipSetStepHook(nullptr, nullptr);
    EXPECT_EQ(before, Snapshot(dir));
    ASSERT_TRUE(std::filesystem::remove(filler.path));
    EXPECT_EQ(freeBefore, disk.FreeBlocks());

    // With the space back, the same package installs.
    EXPECT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ("new readme", ReadFile(dir + "/readme.txt"));
}

}  // namespace
