/*
 * Turns the system's 32-byte SHA-256 into lowercase hex, high nibble first, or gives empty text on
 * failure.
 */
#include "platform/sha256.h"
#include "platform/sha256_system.h"

namespace platform {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[kSha256Bytes];
  if (!sha256(bytes, digest)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * kSha256Bytes);
  for (unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

} // namespace platform
