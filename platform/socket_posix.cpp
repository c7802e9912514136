#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

/// The first IPv4 or IPv6 address of a host name.
bool resolve(const std::string &host, std::uint16_t port, sockaddr_storage *address,
             socklen_t *length) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 ||
      found == nullptr)
    return false;
  std::memcpy(address, found->ai_addr, found->ai_addrlen);
  *length = found->ai_addrlen;
  freeaddrinfo(found);
  return true;
}

void noDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

Socket connectTcp(const std::string &host, std::uint16_t port, int timeoutMs) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!resolve(host, port, &address, &length)) return kNoSocket;
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // Connects without blocking, to give up in time on a host that is silent.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int result = connect(fd, reinterpret_cast<sockaddr *>(&address), length);
  if (result != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    result = poll(&wait, 1, timeoutMs) == 1 &&
                     getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                     error == 0
                 ? 0
                 : -1;
  }
  if (result != 0) {
    close(fd);
    return kNoSocket;
  }
  fcntl(fd, F_SETFL, flags);
  noDelay(fd);
  return fd;
}

Socket listenTcp(const std::string &host, std::uint16_t port, std::uint16_t *bound) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!resolve(host, port, &address, &length)) return kNoSocket;
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return kNoSocket;
  }
  sockaddr_storage chosen{};
  socklen_t chosenLength = sizeof chosen;
  getsockname(fd, reinterpret_cast<sockaddr *>(&chosen), &chosenLength);
  *bound = ntohs(chosen.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6 *>(&chosen)->sin6_port
                     : reinterpret_cast<sockaddr_in *>(&chosen)->sin_port);
  return fd;
}

Socket acceptTcp(Socket listener, std::string *refusal) {
  // A descriptor kept back, given up for a moment to take a connection that
  // no other descriptor is free for and close it: else it would wait in the
  // backlog, and every accept fail at once, as long as the shortage lasts.
  static std::mutex spareLock;
  static int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool waits = false; // a connection waits, seen while out of descriptors
  for (;;) {
    const int fd = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      noDelay(fd);
      return fd;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
      return kNoSocket;
    // Out of descriptors, accept fails at once, whether a connection waits
    // or not. Wait a moment for one, and try again: the shortage may have
    // passed. Only one that waits while it lasts is taken and closed; a
    // blocking accept here would take the next to come, after the shortage.
    const std::string reason = std::strerror(errno);
    if (!waits) {
      pollfd listening{static_cast<int>(listener), POLLIN, 0};
      const int ready = poll(&listening, 1, 100);
      if (ready == 1 && (listening.revents & POLLIN) == 0)
        return kNoSocket; // the listener is shut
      waits = ready == 1;
      continue;
    }
    waits = false;
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(spareLock);
      if (spare >= 0) close(spare);
      const int taken =
          accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
      if (taken >= 0) close(taken);
      refused = taken >= 0;
      spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    if (!refused) continue;
    if (refusal != nullptr) *refusal = reason;
    return kNoSocket;
  }
}

void keepAlive(Socket socket, int idleSeconds) {
  const int fd = static_cast<int>(socket);
  const int on = 1, idle = idleSeconds, interval = 1, probes = 3;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  // Also what was sent and is never acknowledged ends it in that time.
  const unsigned userTimeout = static_cast<unsigned>(idle + interval * probes) * 1000u;
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

bool sendAll(Socket socket, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long receiveSome(Socket socket, char *data, std::size_t size, int timeoutMs) {
  pollfd wait{static_cast<int>(socket), POLLIN, 0};
  for (;;) {
    const int ready = poll(&wait, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return -2;
    break;
  }
  for (;;) {
    const ssize_t got = recv(static_cast<int>(socket), data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

void shutdownSocket(Socket socket) {
  if (socket != kNoSocket) shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void closeSocket(Socket socket) {
  if (socket != kNoSocket) close(static_cast<int>(socket));
}

} // namespace platform
