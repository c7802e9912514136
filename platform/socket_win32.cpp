/*
 * Windows Sockets implementation of the TCP calls. Winsock is started once, on the first connect
 * or listen. Each address resolves to its first result, and a connect is made without blocking so
 * that it ends within the timeout; every connection gets no-delay. A listener shut down is noted
 * in a set and woken by one connection of its own, which acceptTcp closes before giving kNoSocket;
 * closeSocket drops the note. Sends and receives go in chunks of at most 1 MiB, because the calls
 * take int sizes.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 // WSAPoll
#endif
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#include <mutex>
#include <set>

namespace platform {
namespace {

// The listeners shut down. Windows wakes no accept() blocked on a listener
// that is shut down (a shutdown applies to connections only): the shutdown
// connects to the listener once, and the accept that takes a connection of a
// listener shut down closes it and answers as on POSIX.
std::mutex shutMutex;
// Listener handles, guarded by shutMutex. closeSocket erases a handle before closing it, so a
// handle that the system reuses later is not taken as shut.
std::set<SOCKET> shutListeners;

bool isShut(SOCKET listener) {
  std::lock_guard<std::mutex> lock(shutMutex);
  return shutListeners.count(listener) != 0;
}

// SO_ACCEPTCONN is set only on a socket in the listening state; shutdownSocket uses it to tell a
// listener from a connection.
bool isListening(SOCKET socket) {
  BOOL listening = FALSE;
  int length = sizeof listening;
  return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN,
                    reinterpret_cast<char *>(&listening), &length) == 0 &&
         listening;
}

/// Connects to the listener and lets go: its accept returns.
void wakeAcceptor(SOCKET listener) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return;
  // A listener on every address is reached on loopback.
  if (address.ss_family == AF_INET) {
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    if (v4->sin_addr.s_addr == htonl(INADDR_ANY))
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (address.ss_family == AF_INET6) {
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)) v6->sin6_addr = in6addr_loopback;
  }
  const SOCKET waker = socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (waker == INVALID_SOCKET) return;
  // This connect blocks, and its result is ignored; the waker is closed at once either way.
  connect(waker, reinterpret_cast<sockaddr *>(&address), length);
  closesocket(waker);
}

// The library starts Windows Sockets itself too: the count is kept by
// Windows, and the program's own start-up stays as it is.
bool started() {
  // Started once and the result cached. When start-up fails, every connect and listen gives
  // kNoSocket.
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

bool resolve(const std::string &host, std::uint16_t port, sockaddr_storage *address,
             int *length) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 ||
      found == nullptr)
    return false;
  // Only the first address found is used; the others are never tried.
  memcpy(address, found->ai_addr, found->ai_addrlen);
  *length = static_cast<int>(found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

void noDelay(SOCKET s) {
  const BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
             sizeof on);
}

} // namespace

Socket connectTcp(const std::string &host, std::uint16_t port, int timeoutMs) {
  sockaddr_storage address{};
  int length = 0;
  if (!started() || !resolve(host, port, &address, &length)) return kNoSocket;
  const SOCKET s = socket(address.ss_family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Without blocking, connect returns WSAEWOULDBLOCK at once, so WSAPoll can bound the wait by
  // timeoutMs.
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  int result = connect(s, reinterpret_cast<sockaddr *>(&address), length);
  if (result != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
    WSAPOLLFD wait{s, POLLOUT, 0};
    int error = 0;
    int size = sizeof error;
    // Connected only when exactly one socket is ready and SO_ERROR reads 0. A timeout, where
    // WSAPoll gives 0, or a refusal closes the socket.
    result = WSAPoll(&wait, 1, timeoutMs) == 1 &&
                     getsockopt(s, SOL_SOCKET, SO_ERROR,
                                reinterpret_cast<char *>(&error), &size) == 0 &&
                     error == 0
                 ? 0
                 : -1;
  }
  if (result != 0) {
    closesocket(s);
    return kNoSocket;
  }
  // Back to blocking, as sendAll and receiveSome expect.
  nonBlocking = 0;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  noDelay(s);
  return static_cast<Socket>(s);
}

Socket listenTcp(const std::string &host, std::uint16_t port, std::uint16_t *bound) {
  sockaddr_storage address{};
  int length = 0;
  if (!started() || !resolve(host, port, &address, &length)) return kNoSocket;
  const SOCKET s = socket(address.ss_family, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return kNoSocket;
  if (bind(s, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      listen(s, 16) != 0) {
    closesocket(s);
    return kNoSocket;
  }
  sockaddr_storage chosen{};
  int chosenLength = sizeof chosen;
  // With port 0 the system chose the port, and it is read back here for *bound.
  getsockname(s, reinterpret_cast<sockaddr *>(&chosen), &chosenLength);
  *bound = ntohs(chosen.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6 *>(&chosen)->sin6_port
                     : reinterpret_cast<sockaddr_in *>(&chosen)->sin_port);
  return static_cast<Socket>(s);
}

Socket acceptTcp(Socket listener, std::string *refusal) {
  const SOCKET s = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  // Any connection taken from a listener in the set is closed, whether it is the wake-up or a real
  // peer, so the caller sees kNoSocket as on POSIX.
  if (s != INVALID_SOCKET && isShut(static_cast<SOCKET>(listener))) {
    closesocket(s);
    return kNoSocket;
  }
  if (s == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    // The reason is given only for a shortage of sockets or buffers; other errors give kNoSocket
    // with *refusal untouched.
    if (refusal != nullptr && (error == WSAEMFILE || error == WSAENOBUFS))
      *refusal = "no socket free";
    return kNoSocket;
  }
  noDelay(s);
  return static_cast<Socket>(s);
}

void keepAlive(Socket socket, int idleSeconds) {
  tcp_keepalive values{};
  values.onoff = 1;
  // Seconds become milliseconds, with one probe each second after that; the probe count is not set
  // here and stays the system's.
  values.keepalivetime = static_cast<ULONG>(idleSeconds) * 1000;
  values.keepaliveinterval = 1000;
  DWORD returned = 0;
  WSAIoctl(static_cast<SOCKET>(socket), SIO_KEEPALIVE_VALS, &values, sizeof values,
           nullptr, 0, &returned, nullptr, nullptr);
}

bool sendAll(Socket socket, const char *data, std::size_t size) {
  while (size > 0) {
    // send takes an int length, so at most 1,048,576 bytes go per call; 3 MiB takes at least three
    // calls, and a partial send just loops on the rest.
    const int chunk = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
    const int sent = send(static_cast<SOCKET>(socket), data, chunk, 0);
    // Both 0 and SOCKET_ERROR end the send as a lost connection.
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long receiveSome(Socket socket, char *data, std::size_t size, int timeoutMs) {
  // POLLRDNORM also fires when the peer has closed, and recv then gives 0.
  WSAPOLLFD wait{static_cast<SOCKET>(socket), POLLRDNORM, 0};
  const int ready = WSAPoll(&wait, 1, timeoutMs);
  if (ready < 0) return -1;
  if (ready == 0) return -2;
  // At most 1 MiB is received per call, whatever size is asked for.
  const int chunk = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
  const int got = recv(static_cast<SOCKET>(socket), data, chunk, 0);
  return got < 0 ? -1 : static_cast<long>(got);
}

void shutdownSocket(Socket socket) {
  if (socket == kNoSocket) return;
  const SOCKET s = static_cast<SOCKET>(socket);
  // A listener is not shut down; it is marked and woken, and acceptTcp then gives kNoSocket.
  if (isListening(s)) {
    {
      std::lock_guard<std::mutex> lock(shutMutex);
      shutListeners.insert(s);
    }
    wakeAcceptor(s);
    return;
  }
  shutdown(s, SD_BOTH);
}

void closeSocket(Socket socket) {
  if (socket == kNoSocket) return;
  {
    std::lock_guard<std::mutex> lock(shutMutex);
    // The handle is erased while still open, before closesocket can let the system reuse it.
    shutListeners.erase(static_cast<SOCKET>(socket));
  }
  closesocket(static_cast<SOCKET>(socket));
}

} // namespace platform
