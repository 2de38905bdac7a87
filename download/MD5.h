// MD5 message digest (RFC 1321): the digest of a downloaded package is checked
// against the one the update was announced with. The rounds are OpenSSL's,
// which the build links already for TLS and which are faster than a portable
// form of the reference algorithm.
#pragma once
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

class MD5_CTX {
  public:
    MD5_CTX();
    virtual ~MD5_CTX();
    MD5_CTX(const MD5_CTX&) = delete;
    MD5_CTX& operator=(const MD5_CTX&) = delete;

    // Feeds bytes; may be called any number of times.
    void MD5Update(const unsigned char* input, uint32_t length);
    // Ends the message and writes the 16-byte digest, then wipes the context
    // and makes it ready for a new message. A context that could not be set up
    // (no memory) writes a digest of zeros.
    void MD5Final(unsigned char digest[16]);
    // The compression of one 64-byte block into the chaining words.
    static void MD5Transform(uint32_t state[4], const unsigned char block[64]);

    // The digest of a whole file as 32 lower-case hexadecimal digits, computed
    // with this context, which must be new. The file is read in blocks, so memory
    // stays small for any file size. False, with out unchanged, when the file
    // cannot be opened or read, or the context could not be set up.
    [[nodiscard]] bool GetFileMD5(std::string& out, const std::string& path);

    // Lower-case hexadecimal text of a 16-byte digest.
    [[nodiscard]] static std::string ToHex(const unsigned char digest[16]);

  private:
    void Reset();

    evp_md_ctx_st* ctx_ = nullptr;
    bool ready_ = false;  // ctx_ holds a started digest
};
