// The panel's HTTP server: carries the requests to the doors and the API
// (panel_doors, panel_api) and their answers back, and the event streams.
// One thread serves every connection: a hundred panels watching cost no
// thread each. A connection that doesn't complete its request within
// kRequestTime is dropped; beyond kMaxConnections a new one is closed at once.
#pragma once

#include "talmer_printer/event_hub.h"
#include "talmer_printer/panel_doors.h"
#include "talmer_printer/printer_host.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace talmer::printer {

/// What the server sends back for these bytes come on one connection: the
/// answers to the requests they hold, in turn, as the server reads and
/// answers them (of an event stream, its head alone). For the fuzzer.
std::string answerToBytes(const PanelDoors &doors, PanelApi &api,
                          std::string_view bytes);

class PanelServer {
public:
  static constexpr std::size_t kMaxConnections = 512;
  static constexpr std::chrono::seconds kRequestTime{5};

  /// token: empty, or what every request must carry.
  PanelServer(PrinterHost &host, EventHub &events, std::string token = std::string());
  ~PanelServer();
  PanelServer(const PanelServer &) = delete;
  PanelServer &operator=(const PanelServer &) = delete;

  /// Listens on HOST:PORT (port 0: a free one); the address taken in *bound.
  bool listen(const std::string &address, std::string *bound);
  /// Ends the event streams and the server. Idempotent.
  void stop();

  struct Inside;

private:
  std::unique_ptr<Inside> inside_;
};

} // namespace talmer::printer
