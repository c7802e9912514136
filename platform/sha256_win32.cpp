// SHA-256 from the system's CNG (bcrypt.dll).
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00 // BCryptHash
#endif
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000000
#endif
#include "platform/sha256_system.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>
#include <climits>

namespace platform {
namespace {

// The algorithm's provider, opened once and kept for the process's life.
BCRYPT_ALG_HANDLE provider() {
  static BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    return opened;
  }();
  return handle;
}

} // namespace

bool sha256(std::string_view bytes, unsigned char *digest) {
  BCRYPT_ALG_HANDLE algorithm = provider();
  if (algorithm == nullptr || bytes.size() > ULONG_MAX) return false;
  return BCryptHash(algorithm, nullptr, 0,
                    reinterpret_cast<PUCHAR>(const_cast<char *>(bytes.data())),
                    static_cast<ULONG>(bytes.size()), digest,
                    static_cast<ULONG>(kSha256Bytes)) >= 0;
}

} // namespace platform
