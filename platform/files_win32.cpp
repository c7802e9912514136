/*
 * Win32 versions of the same helpers, built on handles opened with CreateFileA, so paths are taken
 * in the ANSI code page. Every function closes the handle it opened before returning, except
 * lockFile. Its handle stays in a heap FileLock until unlockFile closes it, which also drops the
 * lock. Reading and locking share read, write and delete access with other handles. Appending and
 * truncating share only reading.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/files.h"

#include <windows.h>

namespace platform {

struct FileLock {
  HANDLE file = INVALID_HANDLE_VALUE;
};

ReadResult readRegularFile(const std::string &path, std::size_t maxBytes,
                           std::string *text) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened. That way a directory reaches the
  // NotRegular check instead of ending as Failed.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing directory along the path counts as Missing, the same as a missing file.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? ReadResult::Missing
               : ReadResult::Failed;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Pipes and character devices report a file type other than disk. A directory passes the type
  // test and is caught by its attribute instead.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return ReadResult::NotRegular;
  }
  std::string content;
  char chunk[8192];
  ReadResult result = ReadResult::Read;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      result = ReadResult::Failed;
      break;
    }
    if (got == 0) break;
    // got is at most the 8192 bytes of the chunk, so the sum is compared before the chunk is
    // appended.
    if (content.size() + got > maxBytes) {
      result = ReadResult::TooLarge;
      break;
    }
    content.append(chunk, got);
  }
  CloseHandle(file);
  if (result == ReadResult::Read) *text = std::move(content);
  return result;
}

LockResult lockFile(const std::string &path, FileLock **lock) {
  // OPEN_ALWAYS creates the lock file when it is missing and opens it otherwise.
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LockResult::Failed;
  // Windows releases the lock when the handle is closed, also when the
  // process ends; a second handle, in this process or another, is refused.
  OVERLAPPED whole{};
  // The range starts at offset 0, and both length halves are MAXDWORD, so the lock covers any byte
  // range of the file.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  MAXDWORD, MAXDWORD, &whole)) {
    // Only ERROR_LOCK_VIOLATION means that another holder has the lock. Any other error is
    // reported as Failed.
    const bool busy = GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(file);
    return busy ? LockResult::Busy : LockResult::Failed;
  }
  *lock = new FileLock{file};
  return LockResult::Locked;
}

void unlockFile(FileLock *lock) {
  if (lock == nullptr) return;
  CloseHandle(lock->file);
  delete lock;
}

} // namespace platform

namespace platform {

bool appendDurably(const std::string &path, std::string_view bytes) {
  // FILE_APPEND_DATA without write access makes every write land at the current end of the file.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    // WriteFile takes a DWORD count, so at most 1 GiB is written per call. A 3 GiB text, for
    // example, takes three calls.
    const DWORD chunk =
        bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A call that writes zero bytes counts as a failure, so the loop cannot spin forever on it.
    ok = WriteFile(file, bytes.data(), chunk, &written, nullptr) != 0 && written > 0;
    if (ok) bytes.remove_prefix(written);
  }
  ok = ok && FlushFileBuffers(file) != 0;
  // CloseHandle comes first in the expression, so the handle is closed even when a write or the
  // flush has failed.
  return CloseHandle(file) != 0 && ok;
}

bool truncateFile(const std::string &path, std::uint64_t size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts or grows the file at the file pointer, so the pointer is moved to size
  // first. A size past the current end grows the file.
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0 &&
            SetEndOfFile(file) != 0 && FlushFileBuffers(file) != 0;
  return CloseHandle(file) != 0 && ok;
}

} // namespace platform
