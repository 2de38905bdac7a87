/*
 * Decides whether a package file carries a valid Ed25519 signature, with key and signature given
 * as base64. The key text is parsed first into a state that tells absent, valid and malformed
 * apart, and verification goes on only with a valid one. It then decodes the signature, loads the
 * whole file into memory and lets OpenSSL judge the bytes. Each way to fail has its own result,
 * which can be turned into text for a message.
 */
#include "download/Signature.h"

#include <openssl/evp.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "platform/FileIo.h"

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // Also the answer for '=' and for blanks, so padding in a wrong place or a line break inside
    // the text fails the decoding.
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The whole file, or false when it cannot be read as it stands.
bool ReadWhole(const std::string& path, std::string& out) {
    platform::File file;
    platform::FileIdentity id;
    if (!file.Open(path, platform::File::Mode::Read) || !file.Identity(id))
        return false;
    // The size comes from the file, so one too large to allocate ends as a plain failure and not
    // as an exception.
    try {
        out.resize(static_cast<size_t>(id.size));
    } catch (const std::exception&) {
        return false;
    }
    size_t done = 0;
    while (done < out.size()) {
        int64_t got = file.ReadAt(&out[done], out.size() - done, static_cast<int64_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    // A file that grew meanwhile is not the file that was checked.
    char extra;
    // Exactly 0 is required here: one more byte means the file grew, and a negative result is a
    // read error.
    return file.ReadAt(&extra, 1, static_cast<int64_t>(done)) == 0;
}

}  // namespace

// Each group of four characters becomes 24 bits and up to three bytes. Empty or blank text decodes
// successfully to no bytes, so callers check the size they need.
bool DecodeBase64(const std::string& text, std::string& out) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    const size_t n = end - begin;
    out.clear();
    if (n % 4 != 0)
        return false;
    for (size_t i = 0; i < n; i += 4) {
        const char* q = text.data() + begin + i;
        const bool last = i + 4 == n;
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding may stand only in the third and fourth places of the final group. It counts
            // as zero bits, and pad tells how many bytes to leave out.
            if (q[k] == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // No character after padding.
            if (pad > 0)
                return false;
            v[k] = Sextet(q[k]);
            if (v[k] < 0)
                return false;
        }
        const uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>(bits >> 16));
        if (pad < 2)
            out.push_back(static_cast<char>(bits >> 8));
        if (pad < 1)
            out.push_back(static_cast<char>(bits));
        // The bits that padding leaves over must be zero: one text, one value.
        if ((pad == 1 && (bits & 0xff) != 0) || (pad == 2 && (bits & 0xffff) != 0))
            return false;
    }
    return true;
}

std::string EncodeBase64(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // One to three bytes fill the 24 bits from the top, and missing ones stay zero. The single
        // byte 0x41 gives the sextets 16 and 16, then two padding signs: "QQ==".
        uint32_t bits = static_cast<uint8_t>(bytes[i]) << 16;
        if (left > 1)
            bits |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (left > 2)
            bits |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(bits >> 18) & 63];
        out += kAlphabet[(bits >> 12) & 63];
        out += left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[bits & 63] : '=';
    }
    return out;
}

PackageKey PackageKey::FromBase64(const std::string& text) {
    PackageKey key;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // Blank text returns with the state None, whereas text that fails below becomes Malformed, so
    // a mistyped key is not taken for no key.
    if (i == text.size())
        return key;
    std::string bytes;
    if (DecodeBase64(text, bytes) && bytes.size() == kKeyBytes) {
        // Built only to see whether OpenSSL accepts the bytes, then freed. VerifyPackageSignature
        // builds its own from key.bytes.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size()),
            EVP_PKEY_free);
        if (pkey) {
            key.state = State::Valid;
            key.bytes = bytes;
            return key;
        }
    }
    key.state = State::Malformed;
    return key;
}

const char* SignatureCheckText(SignatureCheck result) {
    switch (result) {
        case SignatureCheck::Ok:
            return "verified";
        case SignatureCheck::NoSignature:
            return "no signature given";
        case SignatureCheck::BadSignatureText:
            return "the signature is not 64 bytes of base64";
        case SignatureCheck::BadKey:
            return "the configured public key is not an Ed25519 key";
        case SignatureCheck::Unreadable:
            return "the package cannot be read";
        case SignatureCheck::Mismatch:
            return "the signature does not match the package";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

SignatureCheck VerifyPackageSignature(const std::string& path, const PackageKey& key,
                                      const std::string& signatureBase64) {
    // The state None is refused here too, so a caller that accepts unsigned packages must decide
    // that before calling.
    if (key.state != PackageKey::State::Valid)
        return SignatureCheck::BadKey;
    std::string signature;
    bool blank = true;
    for (char c : signatureBase64)
        blank = blank && IsBlank(c);
    if (blank)
        return SignatureCheck::NoSignature;
    // Key and signature text are checked before the file is read, so a malformed one costs no
    // package-sized allocation.
    if (!DecodeBase64(signatureBase64, signature) || signature.size() != kSignatureBytes)
        return SignatureCheck::BadSignatureText;
    // Ed25519 signs the message itself, not a digest of it, so the whole
    // package is read for the check.
    std::string bytes;
    if (!ReadWhole(path, bytes))
        return SignatureCheck::Unreadable;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.bytes.data()),
                                    key.bytes.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !ctx)
        return SignatureCheck::BadKey;
    // The digest argument must be null for Ed25519, which hashes internally and works only through
    // the one-call EVP_DigestVerify.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return SignatureCheck::BadKey;
    const int ok = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Only 1 means verified. Zero and negative results are both reported as Mismatch.
    return ok == 1 ? SignatureCheck::Ok : SignatureCheck::Mismatch;
}
