// Makes a product's signing key and signs its packages:
//
//   updater-sign keygen PRIVATE_KEY_FILE          new key pair; prints the public key
//   updater-sign public PRIVATE_KEY_FILE          prints the public key again
//   updater-sign sign PRIVATE_KEY_FILE PACKAGE    prints the package's signature
//
// The public key (base64) goes into ProductConfig.xml as <PublicKey>; the
// signature (base64) goes to the updater as -signature=. The private key file
// is PEM, readable by its owner only, and never leaves the publisher.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "download/Signature.h"

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

int Usage() {
    std::fprintf(stderr, "usage: updater-sign keygen KEY | public KEY | sign KEY PACKAGE\n");
    return 2;
}

Key LoadKey(const char* path) {
    Key key(nullptr, EVP_PKEY_free);
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "updater-sign: cannot read %s\n", path);
        return key;
    }
    key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        std::fprintf(stderr, "updater-sign: %s holds no Ed25519 private key\n", path);
        key.reset();
    }
    return key;
}

bool PrintPublic(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return false;
    std::printf("%s\n", EncodeBase64(std::string(reinterpret_cast<char*>(raw), length)).c_str());
    return true;
}

int Keygen(const char* path) {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    if (!key)
        return 1;
    // Created for its owner alone, and never over an existing key.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "updater-sign: cannot create %s (%s)\n", path, std::strerror(errno));
        return 1;
    }
    FILE* f = fdopen(fd, "wb");
    bool ok = f && PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = f && std::fclose(f) == 0 && ok;
    if (!ok) {
        unlink(path);
        return 1;
    }
    return PrintPublic(key.get()) ? 0 : 1;
}

int Sign(const char* keyPath, const char* package) {
    Key key = LoadKey(keyPath);
    if (!key)
        return 1;
    std::ifstream in(package, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "updater-sign: cannot read %s\n", package);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return 1;
    std::printf("%s\n",
                EncodeBase64(std::string(reinterpret_cast<char*>(signature), length)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "keygen") == 0)
        return Keygen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "public") == 0) {
        Key key = LoadKey(argv[2]);
        return key && PrintPublic(key.get()) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "sign") == 0)
        return Sign(argv[2], argv[3]);
    return Usage();
}
