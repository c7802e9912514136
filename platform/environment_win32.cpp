#include "platform/environment.h"

#include <windows.h>

namespace platform {
namespace {

std::wstring wide(const char *text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

std::string ansi(const std::wstring &text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), size, nullptr,
                      nullptr);
  return out;
}

} // namespace

std::optional<std::string> environmentVariable(const char *name) {
  const std::wstring wideName = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Unset, or set to an empty text.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: length is the size needed, with the terminating zero. Another
    // thread may change the variable meanwhile, hence the loop.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return ansi(value);
  }
}

} // namespace platform
