// The system's SHA-256, one implementation per system.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

constexpr std::size_t kSha256Bytes = 32;

/// The digest of the bytes into digest[0..31]; false when the library fails.
bool sha256(std::string_view bytes, unsigned char *digest);

} // namespace platform
