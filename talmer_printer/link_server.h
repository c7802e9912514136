// The printer's end of the link: it accepts the programs' connections and
// carries their frames to the engine, one connection at a time in order, as a
// line carries bytes. While the cable is pulled, what a program sends waits
// on the line, and nothing comes back; when it is back, it all goes on, once.
//
// No client can wedge it: at most kMaxConnections at once (the one beyond is
// closed at once, with a line on standard error); a frame must be whole
// within kFrameMs of its first byte (the first frame within kFrameMs of the
// connection); a peer gone without a word is noticed by TCP keepalive; a
// thread or descriptor that can't be had ends that one connection. A program
// that holds the printer and stays silent keeps it, as a program holding a
// real port does, until the panel ends its connection (endProgram).
#pragma once

#include "platform/socket.h"
#include "talmer_printer/printer_host.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talmer::printer {

class LinkServer {
public:
  explicit LinkServer(PrinterHost &host) : host_(host) {}
  ~LinkServer() { stop(); }
  LinkServer(const LinkServer &) = delete;
  LinkServer &operator=(const LinkServer &) = delete;

  /// Listens on HOST:PORT (port 0: a free one); the address taken in *bound.
  bool listen(const std::string &address, std::string *bound);

  /// Closes the listener and every connection and waits for them. Idempotent.
  void stop();

  /// Ends the connection of the program that holds the printer, as pulling
  /// its plug: the printer is free when this returns. False when none holds it.
  bool endProgram();

  static constexpr std::size_t kMaxConnections = 64;
  static constexpr int kFrameMs = 5000;
  static constexpr int kKeepAliveSeconds = 5;

  struct Connection;

private:
  void acceptConnections();

  PrinterHost &host_;
  platform::Socket listener_ = platform::kNoSocket;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Connection>> connections_;
};

} // namespace talmer::printer
