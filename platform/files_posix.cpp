/*
 * POSIX versions of the file helpers, built on raw descriptors. Each function opens, uses and
 * closes its own descriptor. The exception is lockFile, whose descriptor lives in a heap FileLock
 * until unlockFile closes it. Every open passes O_CLOEXEC, so no descriptor, the lock's included,
 * is inherited by a program this process executes.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Holds the descriptor that carries the flock. Closing it is what releases the lock.
struct FileLock {
  int fd = -1;
};

ReadResult readRegularFile(const std::string &path, std::size_t maxBytes,
                           std::string *text) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return ReadResult::Failed;
  }
  // The type is checked on the open descriptor rather than the path, so the file judged is the
  // file that is then read.
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return ReadResult::NotRegular;
  }
  std::string content;
  char chunk[8192];
  ReadResult result = ReadResult::Read;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried instead of being reported as Failed.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ReadResult::Failed;
      break;
    }
    if (got == 0) break;
    // Stops as soon as the text would grow past maxBytes. For example, with maxBytes 10, a 12-byte
    // file returns 12 bytes on the first read, so TooLarge is returned. On any result but Read,
    // *text is left untouched.
    if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
      result = ReadResult::TooLarge;
      break;
    }
    content.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  if (result == ReadResult::Read) *text = std::move(content);
  return result;
}

LockResult lockFile(const std::string &path, FileLock **lock) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return LockResult::Failed;
  // flock belongs to the open file, so a second holder in the same process
  // is refused too; the kernel releases it when the process ends.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only EWOULDBLOCK means that another holder has the lock. Any other error is reported as
    // Failed.
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? LockResult::Busy : LockResult::Failed;
  }
  *lock = new FileLock{fd};
  return LockResult::Locked;
}

void unlockFile(FileLock *lock) {
  if (lock == nullptr) return;
  close(lock->fd); // releases the lock
  delete lock;
}

} // namespace platform

namespace platform {

bool appendDurably(const std::string &path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that returns zero bytes counts as a failure, so the loop cannot spin forever on it.
    ok = written > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression, so the descriptor is closed even when a write or fsync
  // has failed.
  return close(fd) == 0 && ok;
}

bool truncateFile(const std::string &path, std::uint64_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The file must already exist, since there is no O_CREAT. A size past the current end grows the
  // file.
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

} // namespace platform
