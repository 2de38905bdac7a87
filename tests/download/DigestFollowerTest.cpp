// The digest that follows the section files as their writers fill them, in
// process: writers on threads of their own, the follower reading behind them.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/DigestFollower.h"
#include "download/MD5.h"
#include "tests/support/Sandbox.h"

namespace ts = testing_support;

namespace {

std::string Reference(const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return MD5_CTX::ToHex(out);
}

std::string Random(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Appends text to a section file and tells the follower, as a section thread does.
struct Writer {
    std::string path;
    int index;
    uint64_t written = 0;
    void Append(DigestFollower& follower, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written += bytes.size();
        follower.Written(index, written);
    }
};

class Follower : public ::testing::Test {
  protected:
    // Four sections of the given lengths; their files are not yet there.
    std::vector<DigestFollower::Section> Plan(const std::vector<uint64_t>& lengths) {
        std::vector<DigestFollower::Section> plan;
        for (size_t i = 0; i < lengths.size(); ++i)
            plan.push_back({box_.Path("update.td" + std::to_string(i)), lengths[i]});
        return plan;
    }
    ts::Sandbox box_;
};

// Sections written at once in pieces of any size, the later ones first, give
// the digest of the whole package; bytes past a section's plan are left out.
TEST_F(Follower, DigestsThePackageInOrderWhileSectionsArrive) {
    const std::string package = Random(3 * 700001 + 5, 7);
    const std::vector<uint64_t> lengths = {700001, 700001, 0, 700006};
    const size_t starts[] = {0, 700001, 1400002, 1400002};
    DigestFollower follower;
    auto plan = Plan(lengths);
    ASSERT_TRUE(follower.Start(plan));
    std::vector<std::thread> writers;
    for (int i = 3; i >= 0; --i) {
        writers.emplace_back([&, i] {
            Writer w{plan[i].path, i};
            std::mt19937 rng(i);
            size_t at = 0;
            while (at < lengths[i]) {
                size_t piece = std::min<size_t>(lengths[i] - at, 1 + rng() % 40000);
                w.Append(follower, package.substr(starts[i] + at, piece));
                at += piece;
            }
            if (i == 3)
                w.Append(follower, "surplus");
        });
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_TRUE(follower.TransfersEnded());
    // Renamed and deleted once ended: the follower holds the files open.
    std::rename(plan[0].path.c_str(), box_.Path("update.td").c_str());
    std::remove(plan[1].path.c_str());
    std::remove(plan[3].path.c_str());
    std::string hex;
    ASSERT_TRUE(follower.Finish(hex));
    EXPECT_EQ(hex, Reference(package));
    EXPECT_EQ(follower.Digested(), package.size());
}

// A section that stops short after part of it was digested, a stop, and a
// file cut under the follower all end without a digest, and at once.
TEST_F(Follower, ShortSectionStopAndCutFileGiveNoDigest) {
    const std::string a = Random(5000, 1), b = Random(5000, 2);
    enum End { kShort, kStop, kCut };
    for (End end : {kShort, kStop, kCut}) {
        SCOPED_TRACE(end);
        for (int i = 0; i < 2; ++i)
            std::remove(box_.Path("update.td" + std::to_string(i)).c_str());
        DigestFollower follower;
        auto plan = Plan({5000, 5000});
        ASSERT_TRUE(follower.Start(plan));
        Writer w0{plan[0].path, 0}, w1{plan[1].path, 1};
        w0.Append(follower, a);
        w1.Append(follower, b.substr(0, 1000));
        ASSERT_TRUE(ts::WaitFor([&] { return follower.Digested() == 6000; }, 10000));
        std::string hex = "untouched";
        if (end == kShort) {
            EXPECT_TRUE(follower.TransfersEnded());
            EXPECT_FALSE(follower.Finish(hex));
        } else if (end == kStop) {
            follower.Stop();
            EXPECT_FALSE(follower.Finish(hex));
        } else {
            // The writer says more is there than the file holds.
            ASSERT_EQ(truncate(plan[1].path.c_str(), 500), 0);
            w1.Append(follower, b.substr(1000));
            EXPECT_TRUE(follower.TransfersEnded());
            EXPECT_FALSE(follower.Finish(hex));
        }
        EXPECT_EQ(hex, "untouched");
    }
}

// What a file is when the transfers end is what the combine must find.
TEST_F(Follower, NoticesASectionFileChangedAfterTheTransfers) {
    DigestFollower follower;
    auto plan = Plan({4, 4});
    ASSERT_TRUE(follower.Start(plan));
    Writer w0{plan[0].path, 0}, w1{plan[1].path, 1};
    w0.Append(follower, "abcd");
    w1.Append(follower, "efgh");
    ASSERT_TRUE(follower.TransfersEnded());
    platform::FileIdentity id;
    ASSERT_TRUE(platform::IdentityOf(plan[0].path, id));
    EXPECT_TRUE(follower.Unchanged(0, id));
    EXPECT_FALSE(follower.Unchanged(1, id));
    ts::WriteFile(plan[0].path, "abcD");  // same length, new bytes
    ASSERT_TRUE(platform::IdentityOf(plan[0].path, id));
    EXPECT_FALSE(follower.Unchanged(0, id));
}

}  // namespace
