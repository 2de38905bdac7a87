// One MD5 compression step by OpenSSL, kept apart from MD5.h because OpenSSL's
// own MD5 header names its context type as our class is named.
#pragma once
#include <cstdint>

void Md5CompressBlock(uint32_t state[4], const unsigned char block[64]);
