// MD5 message digest (RFC 1321): the digest of a downloaded package is checked
// against the one the update was announced with.
#pragma once
#include <cstdint>
#include <string>

class MD5_CTX {
  public:
    MD5_CTX();
    virtual ~MD5_CTX();

    // Feeds bytes; may be called any number of times.
    void MD5Update(const unsigned char* input, uint32_t length);
    // Ends the message and writes the 16-byte digest, then wipes the context
    // and makes it ready for a new message.
    void MD5Final(unsigned char digest[16]);
    // The compression of one 64-byte block into the chaining words.
    static void MD5Transform(uint32_t state[4], const unsigned char block[64]);

    // The digest of a whole file as 32 lower-case hexadecimal digits, computed
    // with this context, which must be new. The file is read in blocks, so memory
    // stays small for any file size. False, with out unchanged, when the file
    // cannot be opened or read.
    bool GetFileMD5(std::string& out, const std::string& path);

    // Lower-case hexadecimal text of a 16-byte digest.
    static std::string ToHex(const unsigned char digest[16]);

  private:
    void Reset();

    uint32_t state[4];
    uint32_t count[2];  // message length in bits, low word first
    unsigned char buffer[64];
    unsigned char padBlock[64];
};
