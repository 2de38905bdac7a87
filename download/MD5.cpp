#include "download/MD5.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/FileIo.h"

namespace {

// Per-round shift amounts.
constexpr int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
constexpr int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
constexpr int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
constexpr int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// F in a form with one operation fewer than, and equal to, (x & y) | (~x & z).
// G, (x & z) | (y & ~z), is written out in its step below.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// G is (b & d) | (c & ~d); the two halves share no bit, so they are added one
// at a time, which lets them be computed side by side.
#define MD5_STEP_G(a, b, c, d, x, s, ac)                      \
    do {                                                      \
        (a) += (x) + static_cast<uint32_t>(ac) + ((d) & (b)); \
        (a) += ~(d) & (c);                                    \
        (a) = Rotl((a), (s));                                 \
        (a) += (b);                                           \
    } while (0)

#define MD5_STEP(f, a, b, c, d, x, s, ac)                          \
    do {                                                           \
        (a) += f((b), (c), (d)) + (x) + static_cast<uint32_t>(ac); \
        (a) = Rotl((a), (s));                                      \
        (a) += (b);                                                \
    } while (0)

// Words are packed little-endian, whatever the machine's byte order.
inline uint32_t LoadLE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

constexpr size_t kFileBlock = 1 << 20;

}  // namespace

MD5_CTX::MD5_CTX() {
    Reset();
}

MD5_CTX::~MD5_CTX() = default;

void MD5_CTX::Reset() {
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
    count[0] = count[1] = 0;
    std::memset(buffer, 0, sizeof buffer);
    std::memset(padBlock, 0, sizeof padBlock);
    padBlock[0] = 0x80;
}

void MD5_CTX::MD5Update(const unsigned char* input, uint32_t length) {
    uint32_t index = (count[0] >> 3) & 0x3F;
    uint32_t bits = length << 3;
    count[0] += bits;
    if (count[0] < bits)
        count[1]++;
    count[1] += length >> 29;

    uint32_t partLen = 64 - index;
    uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(&buffer[index], input, partLen);
        MD5Transform(state, buffer);
        for (i = partLen; i + 63 < length; i += 64)
            MD5Transform(state, &input[i]);
        index = 0;
    }
    if (length > i)
        std::memcpy(&buffer[index], &input[i], length - i);
}

void MD5_CTX::MD5Final(unsigned char digest[16]) {
    unsigned char bitCount[8];
    StoreLE(bitCount, count[0]);
    StoreLE(bitCount + 4, count[1]);

    uint32_t index = (count[0] >> 3) & 0x3F;
    uint32_t padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(padBlock, padLen);
    MD5Update(bitCount, 8);

    for (int i = 0; i < 4; ++i)
        StoreLE(digest + 4 * i, state[i]);

    // Nothing of the message stays behind in the context.
    std::memset(state, 0, sizeof state);
    std::memset(count, 0, sizeof count);
    std::memset(buffer, 0, sizeof buffer);
    Reset();
}

void MD5_CTX::MD5Transform(uint32_t st[4], const unsigned char block[64]) {
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], S11, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], S12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], S13, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], S14, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], S11, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], S12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], S13, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], S14, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], S11, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], S12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], S13, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], S14, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], S11, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], S12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], S13, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], S14, 0x49b40821);

    // Round 2
    MD5_STEP_G(a, b, c, d, x[1], S21, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, x[6], S22, 0xc040b340);
    MD5_STEP_G(c, d, a, b, x[11], S23, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, x[0], S24, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, x[5], S21, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, x[10], S22, 0x02441453);
    MD5_STEP_G(c, d, a, b, x[15], S23, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, x[4], S24, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, x[9], S21, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, x[14], S22, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, x[3], S23, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, x[8], S24, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, x[13], S21, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, x[2], S22, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, x[7], S23, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, x[12], S24, 0x8d2a4c8a);

    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], S31, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], S32, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], S33, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], S34, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], S31, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], S32, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], S33, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], S34, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], S31, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], S32, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], S33, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], S34, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], S31, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], S32, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], S33, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], S34, 0xc4ac5665);

    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], S41, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], S42, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], S43, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], S44, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], S41, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], S42, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], S43, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], S44, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], S41, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], S42, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], S43, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], S44, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], S41, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], S42, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], S43, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], S44, 0xeb86d391);

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

std::string MD5_CTX::ToHex(const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return text;
}

bool MD5_CTX::GetFileMD5(std::string& out, const std::string& path) {
    // Only a regular file is read: a FIFO at the name would block for good.
    platform::File f;
    if (!f.Open(path, platform::File::Mode::Read))
        return false;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kFileBlock]);
    if (!block)
        return false;
    int64_t offset = 0;
    bool ok = true;
    for (;;) {
        int64_t got = f.ReadAt(block.get(), kFileBlock, offset);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        MD5Update(block.get(), static_cast<uint32_t>(got));
        offset += got;
    }
    unsigned char digest[16];
    MD5Final(digest);
    if (!ok)
        return false;
    out = ToHex(digest);
    return true;
}
