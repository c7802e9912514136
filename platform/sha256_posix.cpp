// SHA-256 from OpenSSL's libcrypto.
#include "platform/sha256_system.h"

#include <openssl/evp.h>

namespace platform {

// Gives true only when libcrypto reports success and wrote exactly kSha256Bytes bytes into digest.
bool sha256(std::string_view bytes, unsigned char *digest) {
  unsigned int size = 0;
  return EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) ==
             1 &&
         size == kSha256Bytes;
}

} // namespace platform
