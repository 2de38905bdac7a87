// Extractions on several threads at once: each into its own folder succeeds,
// and two into one folder never interleave (one may be refused as busy).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/Sandbox.h"
#include "tests/unzip/ExtractFixture.h"
#include "tests/support/zip/ZipMaker.h"
#include "unzip/ExtractZip.h"

using namespace testing_support;

namespace {

TEST(ExtractThreads, ConcurrentExtractionsStayApart) {
    SetUmask(022);
    Sandbox sandbox;
    const std::string zip = sandbox.Path("update.zip");
    ASSERT_TRUE(MakeZip(zip, NewVersion()));
    const int kThreads = 4;
    std::vector<std::string> dirs;
    for (int i = 0; i < kThreads; ++i) {
        dirs.push_back(sandbox.Path("own" + std::to_string(i)));
        WriteOldVersion(dirs.back());
    }
    const std::string shared = sandbox.Path("shared");
    WriteOldVersion(shared);

    // Sized before any thread starts, so nothing reallocates; each thread writes only its own slot
    // i, and no lock is needed.
    std::vector<int> own(kThreads, -1);
    std::vector<int> same(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is copied because the loop goes on changing it; the rest is held by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            own[i] = Extract(zip, dirs[i]);
            same[i] = Extract(zip, shared);
        });
    }
    // The joins make the threads' writes to own and same visible below.
    for (std::thread& t : threads)
        t.join();

    int installed = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(EXTRACT_ZIP_OK, own[i]);
        EXPECT_EQ(NewSnapshot(), Snapshot(dirs[i]));
        EXPECT_TRUE(same[i] == EXTRACT_ZIP_OK || same[i] == EXTRACT_ZIP_BUSY) << same[i];
        installed += same[i] == EXTRACT_ZIP_OK;
    }
    // If all four calls on the shared folder were refused as busy, the loop above would still
    // pass; this demands one install.
    EXPECT_GE(installed, 1);
    EXPECT_EQ(NewSnapshot(), Snapshot(shared));
}

}  // namespace
