// MD5 of a byte range through libcrypto's plain digest routines (no provider lookup). Kept
// apart from the CBF code: CBFlib's headers declare an MD5 context type of the same name.
#define OPENSSL_SUPPRESS_DEPRECATED // MD5_Init and friends
#include <cstddef>

#include <openssl/md5.h>

void md5_bytes(const unsigned char *data, size_t length, unsigned char digest[16]) {
    MD5_CTX ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, data, length);
    MD5_Final(digest, &ctx);
}
