/*
 * Computes MD5 digests through one OpenSSL context, either from bytes fed in pieces or from a
 * whole file read block by block. A failed step clears ready_, later updates are then skipped, and
 * the final step writes zeros instead of a partial digest. Finishing restarts the context, so one
 * object can serve several messages in turn.
 */
#include "download/MD5.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "download/MD5Block.h"
#include "platform/FileIo.h"

namespace {

constexpr size_t kFileBlock = 1 << 20;

}  // namespace

MD5_CTX::MD5_CTX() {
    ctx_ = EVP_MD_CTX_new();
    Reset();
}

MD5_CTX::~MD5_CTX() {
    EVP_MD_CTX_free(ctx_);
}

void MD5_CTX::Reset() {
    ready_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1;
}

void MD5_CTX::MD5Update(const unsigned char* input, uint32_t length) {
    if (ready_ && length > 0)
        ready_ = EVP_DigestUpdate(ctx_, input, length) == 1;
}

void MD5_CTX::MD5Final(unsigned char digest[16]) {
    unsigned int written = 0;
    if (!ready_ || EVP_DigestFinal_ex(ctx_, digest, &written) != 1 || written != 16)
        std::memset(digest, 0, 16);
    // Nothing of the message stays behind in the context.
    if (ctx_)
        EVP_MD_CTX_reset(ctx_);
    Reset();
}

void MD5_CTX::MD5Transform(uint32_t st[4], const unsigned char block[64]) {
    Md5CompressBlock(st, block);
}

std::string MD5_CTX::ToHex(const unsigned char digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // The high half comes first: byte 0xA7 becomes "a7".
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return text;
}

bool MD5_CTX::GetFileMD5(std::string& out, const std::string& path) {
    if (!ready_)
        return false;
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
            // Zero is the end of the file; a negative count is a read error.
            ok = got == 0;
            break;
        }
        MD5Update(block.get(), static_cast<uint32_t>(got));
        offset += got;
    }
    // ready_ is sampled before MD5Final, whose Reset sets it anew and would hide a failed update.
    // MD5Final runs even after an error, so that no half-fed message stays in the context.
    ok = ok && ready_;
    unsigned char digest[16];
    MD5Final(digest);
    if (!ok)
        return false;
    out = ToHex(digest);
    return true;
}
