// SHA-256 of a text, from the system's own cryptography: OpenSSL's libcrypto
// on POSIX (sha256_posix.cpp), CNG on Windows (sha256_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The digest of the bytes as 64 lowercase hex digits; empty when the
/// system's library fails (it doesn't, short of running out of memory).
std::string sha256Hex(std::string_view bytes);

} // namespace platform
