#include "download/MD5Block.h"

// The one-block step exists only in OpenSSL's low-level interface, which it
// keeps but marks as superseded by the whole-message one.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

void Md5CompressBlock(uint32_t state[4], const unsigned char block[64]) {
    MD5_CTX ctx{};
    ctx.A = state[0];
    ctx.B = state[1];
    ctx.C = state[2];
    ctx.D = state[3];
    MD5_Transform(&ctx, block);
    state[0] = ctx.A;
    state[1] = ctx.B;
    state[2] = ctx.C;
    state[3] = ctx.D;
}
