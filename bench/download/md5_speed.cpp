// md5-speed FILE: the package digest of FILE as the engine computes it when it
// has to read a file again (MD5_CTX::GetFileMD5), and the seconds it took, for
// bench/download/digest.py to hold against `openssl md5` of the same file.
#include <chrono>
#include <cstdio>
#include <string>

#include "download/MD5.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: md5-speed FILE\n");
        return 2;
    }
    const auto began = std::chrono::steady_clock::now();
    std::string hex;
    MD5_CTX ctx;
    if (!ctx.GetFileMD5(hex, argv[1])) {
        std::fprintf(stderr, "md5-speed: cannot read %s\n", argv[1]);
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%s %.4f s\n", hex.c_str(), seconds);
    return 0;
}
