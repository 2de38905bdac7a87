// A process killed with signal 9 at each step of an install: the recovery finds
// the folder wholly old (killed before the install was complete) or wholly new
// (after), and the next extraction installs cleanly. (That an extraction
// recovers first, even one that then fails, is shown in unzip_extract.)
#include <gtest/gtest.h>

#include "tests/support/Process.h"
#include "tests/support/Sandbox.h"
#include "tests/unzip/ExtractFixture.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"

using namespace testing_support;

namespace {

TEST(ExtractKill, NextCallFindsTheFolderWhole) {
    SetUmask(022);
    const struct {
        const char* pause;
        const char* fail;  // a step made to fail first, to kill inside the rollback
        bool complete;     // killed after the install was complete
    } cases[] = {
        {"staged:readme.txt", "", false},
        {"journal", "", false},
        {"moved:app.bin", "", false},
        {"moved:sub/lib.dat", "", false},
        {"moved:sub/deep/added.txt", "", false},
        {"restored:sub/lib.dat", "moved:sub/deep/added.txt", false},
        {"committed", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause);
        Sandbox sandbox;
        const std::string zip = sandbox.Path("update.zip");
        const std::string dir = sandbox.Path("install");
        const std::string out = sandbox.Path("helper.out");
        WriteOldVersion(dir);
        const auto before = Snapshot(dir);
        ASSERT_TRUE(MakeZip(zip, NewVersion()));

        Child helper;
        ASSERT_TRUE(
            helper.Start({BinDir() + "/unzip_extract_helper", zip, dir, c.pause, c.fail}, "", out));
        ASSERT_TRUE(
            WaitFor([&] { return ReadFile(out).find("paused") != std::string::npos; }, 10000))
            << ReadFile(out);
        helper.Kill();
        ASSERT_TRUE(helper.Wait(5000));

        std::wstring wdir(dir.begin(), dir.end());
        EXPECT_EQ(EXTRACT_ZIP_OK, ExtractZipRecoverDir(wdir.c_str()));
        EXPECT_EQ(c.complete ? NewSnapshot() : before, Snapshot(dir));

        EXPECT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
        EXPECT_EQ(NewSnapshot(), Snapshot(dir));
    }
}

// A second extraction into a folder while one runs is refused, not interleaved,
// and the lock goes with the process that held it.
TEST(ExtractKill, FolderIsLockedWhileAnExtractionRuns) {
    SetUmask(022);
    Sandbox sandbox;
    const std::string zip = sandbox.Path("update.zip");
    const std::string dir = sandbox.Path("install");
    const std::string out = sandbox.Path("helper.out");
    WriteOldVersion(dir);
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    Child helper;
    ASSERT_TRUE(
        helper.Start({BinDir() + "/unzip_extract_helper", zip, dir, "moved:app.bin"}, "", out));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out).find("paused") != std::string::npos; }, 10000));
    EXPECT_EQ(EXTRACT_ZIP_BUSY, Extract(zip, dir));
    helper.Kill();
    ASSERT_TRUE(helper.Wait(5000));
    EXPECT_EQ(EXTRACT_ZIP_OK, Extract(zip, dir));
    EXPECT_EQ(NewSnapshot(), Snapshot(dir));
}

}  // namespace
