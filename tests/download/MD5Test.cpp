/*
 * Checks the MD5 code against published digests, OpenSSL and itself. Two helpers turn bytes into
 * hex text: one through MD5_CTX, the other through OpenSSL, so results compare as strings. A
 * digest here takes a fresh context, any number of MD5Update calls in message order, then MD5Final
 * into 16 bytes, with no separate init call. The later tests take single parts alone: reuse after
 * MD5Final, the block transform, hex formatting and file reading.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "download/MD5.h"
#include "tests/support/Sandbox.h"

namespace {

// Hashes the whole message in one update; the piecewise path is left to the random-data test.
std::string Digest(const std::string& message) {
    MD5_CTX ctx;
    ctx.MD5Update(reinterpret_cast<const unsigned char*>(message.data()),
                  static_cast<uint32_t>(message.size()));
    unsigned char out[16];
    ctx.MD5Final(out);
    return MD5_CTX::ToHex(out);
}

std::string ReferenceDigest(const std::vector<unsigned char>& data) {
    // Sized for OpenSSL's largest digest; MD5 fills the first 16 bytes, which become the 32 hex
    // digits.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
    return MD5_CTX::ToHex(out);
}

TEST(MD5, RfcTestSuite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : suite)
        EXPECT_EQ(Digest(c.first), c.second) << "[" << c.first << "]";
}

// Random messages around the block and padding boundaries, fed in random
// pieces, against OpenSSL's digest of the same bytes.
TEST(MD5, MatchesOpenSslOnRandomDataInAnyPieces) {
    // A fixed seed gives the same bytes and the same cuts on each run, so a failure can be
    // repeated.
    std::mt19937 rng(1321);
    // Padding needs one 0x80 byte and eight length bytes: 55 + 1 + 8 = 64 still fits one block,
    // while 56 spills into a second. 119 and 120 are the same edge one block later.
    std::vector<size_t> sizes = {55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 1000, 65536, 1000003};
    for (size_t size : sizes) {
        std::vector<unsigned char> data(size);
        for (auto& b : data)
            b = static_cast<unsigned char>(rng());
        MD5_CTX ctx;
        size_t pos = 0;
        while (pos < size) {
            // A piece is 0 to 199 bytes, so empty updates, partial blocks and pieces spanning
            // several blocks all occur; the minimum stops the last one at the end of the data.
            size_t piece = std::min<size_t>(size - pos, rng() % 200);
            ctx.MD5Update(data.data() + pos, static_cast<uint32_t>(piece));
            pos += piece;
        }
        unsigned char out[16];
        ctx.MD5Final(out);
        EXPECT_EQ(MD5_CTX::ToHex(out), ReferenceDigest(data)) << "size " << size;
    }
}

TEST(MD5, ContextIsNewAgainAfterFinal) {
    MD5_CTX ctx;
    unsigned char first[16], second[16];
    ctx.MD5Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    ctx.MD5Final(first);
    // No reset between the two messages: state left over from the first would change the second
    // digest.
    ctx.MD5Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    ctx.MD5Final(second);
    EXPECT_EQ(MD5_CTX::ToHex(first), MD5_CTX::ToHex(second));
}

// The one-block step on its own: "abc" padded to one block, from the initial
// chaining words, gives the message's digest words.
TEST(MD5, TransformOfOnePaddedBlockGivesTheDigestWords) {
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // Three bytes are 24 bits; the other length bytes stay zero from the initializer.
    block[56] = 24;  // the length in bits, low byte first
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    MD5_CTX::MD5Transform(state, block);
    unsigned char digest[16];
    // Unpacks each word low byte first: i = 5 takes bits 8 to 15 of state[1].
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(MD5_CTX::ToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, HexKeepsLeadingZeroDigits) {
    // The twelve bytes not listed are zero and must still give 24 digits.
    unsigned char digest[16] = {0x0a, 0x00, 0xff, 0x10};
    EXPECT_EQ(MD5_CTX::ToHex(digest), "0a00ff10000000000000000000000000");
}

TEST(MD5, FileDigestReadsInBlocksAndReportsMissingFile) {
    testing_support::Sandbox box;
    std::mt19937 rng(7);
    // More than one read block, and not a multiple of it.
    std::string content(3 * (1 << 20) + 12345, '\0');
    for (auto& c : content)
        c = static_cast<char>(rng());
    ASSERT_TRUE(testing_support::WriteFile(box.Path("f.bin"), content));

    std::string text;
    MD5_CTX ctx;
    ASSERT_TRUE(ctx.GetFileMD5(text, box.Path("f.bin")));
    EXPECT_EQ(text, ReferenceDigest(std::vector<unsigned char>(content.begin(), content.end())));

    // A preset value shows that a failed call leaves the caller's string alone.
    std::string untouched = "keep";
    MD5_CTX other;
    EXPECT_FALSE(other.GetFileMD5(untouched, box.Path("missing.bin")));
    EXPECT_EQ(untouched, "keep");
}

}  // namespace
