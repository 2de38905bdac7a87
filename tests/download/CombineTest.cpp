// The join of one section file into the package, in-process: no transfer and no
// file beside the executable is involved.
#include <gtest/gtest.h>

#include <string>

#include "download/HttpDownload.h"
#include "tests/support/Sandbox.h"

namespace ts = testing_support;

namespace {

TEST(FileCombine, CopiesPlannedBytesAtTheOffsetAndDeletesTheSection) {
    ts::Sandbox box;
    CHttpDownload engine;
    const std::string dstPath = box.Path("update.td");
    ASSERT_TRUE(ts::WriteFile(box.Path("update.td0"), "abcd"));
    // More on disk than planned: only the planned bytes go in.
    ASSERT_TRUE(ts::WriteFile(box.Path("update.td1"), "EFGHxx"));
    CHttpSect first, second, empty;
    first.start = 0, first.end = 4, first.fileName = box.Path("update.td0");
    second.start = 4, second.end = 8, second.fileName = box.Path("update.td1");
    // An empty section of a tiny package never got a file.
    empty.start = 8, empty.end = 8, empty.fileName = box.Path("update.td2");
    {
        platform::File dst;
        ASSERT_TRUE(dst.Open(dstPath, platform::File::Mode::CreateEmpty));
        // Out of order, as offsets and not the order of calls place the bytes.
        EXPECT_TRUE(engine.FileCombine(&second, dst));
        EXPECT_TRUE(engine.FileCombine(&first, dst));
        EXPECT_TRUE(engine.FileCombine(&empty, dst));
    }
    EXPECT_EQ(ts::ReadFile(dstPath), "abcdEFGH");
    EXPECT_FALSE(ts::FileExists(box.Path("update.td0")));
    EXPECT_FALSE(ts::FileExists(box.Path("update.td1")));
}

TEST(FileCombine, ASectionTheDigestStillReadsLosesItsNameAtTheJoin) {
    ts::Sandbox box;
    CHttpDownload engine;
    ASSERT_TRUE(ts::WriteFile(box.Path("update.td0"), "abcd"));
    ASSERT_TRUE(ts::WriteFile(box.Path("update.td1"), "EFGH"));
    // The digest holds the section file open while the join removes it.
    platform::File reader;
    ASSERT_TRUE(reader.Open(box.Path("update.td1"), platform::File::Mode::Read));
    CHttpSect first, second;
    first.start = 0, first.end = 4, first.fileName = box.Path("update.td0");
    second.start = 4, second.end = 8, second.fileName = box.Path("update.td1");
    {
        platform::File dst;
        ASSERT_TRUE(dst.Open(box.Path("update.td"), platform::File::Mode::CreateEmpty));
        EXPECT_TRUE(engine.FileCombine(&first, dst));
        EXPECT_TRUE(engine.FileCombine(&second, dst));
    }
    EXPECT_EQ(ts::ReadFile(box.Path("update.td")), "abcdEFGH");
    // Gone from the folder at once, so that nothing sees a stale section and a
    // next run can make a file of that name, while the reader still has its bytes.
    EXPECT_FALSE(ts::FileExists(box.Path("update.td1")));
    EXPECT_TRUE(ts::WriteFile(box.Path("update.td1"), "new"));
    char bytes[4] = {};
    EXPECT_EQ(reader.ReadAt(bytes, sizeof bytes, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "EFGH");
    EXPECT_EQ(ts::ReadFile(box.Path("update.td1")), "new");
}

TEST(FileCombine, MissingSectionFileFails) {
    ts::Sandbox box;
    CHttpDownload engine;
    CHttpSect sect;
    sect.start = 0, sect.end = 10, sect.fileName = box.Path("update.td3");
    platform::File dst;
    ASSERT_TRUE(dst.Open(box.Path("update.td"), platform::File::Mode::CreateEmpty));
    EXPECT_FALSE(engine.FileCombine(&sect, dst));
}

TEST(DownloadErrorText, GivesTheWindowsTexts) {
    const std::pair<int, const char*> table[] = {
        {1, ""},
        {-1, "get update file length is zero"},
        {-2, "open dst write file failed."},
        {-3, "combine file wrong."},
        {-4, "download file size is not enough"},
        {-5, "get zip md5 wrong"},
        {-6, ""},
        {-7, "stop by user active"},
        {-8, "rename update file failed."},
        {0, ""},
        {42, ""},
    };
    for (const auto& row : table)
        EXPECT_STREQ(DownloadErrorText(row.first), row.second) << row.first;
}

}  // namespace
