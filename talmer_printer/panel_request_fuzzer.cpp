// Bytes as anything on the machine, or a browser's page, may send them to the
// panel: read as HTTP requests by the server's own parser, let through the
// doors or not, and answered by the API's table; none crashes the printer,
// and a refused request changes nothing.
#include "engine/engine.h"
#include "talmer_printer/event_hub.h"
#include "talmer_printer/panel_server.h"
#include "talmer_printer/printer_host.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace talmer;

/// One printer for the whole run: every input is a new connection to it.
struct FuzzedPanel {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  printer::EventHub events;
  std::shared_ptr<Engine> engine;
  std::unique_ptr<printer::PrinterHost> host;
  printer::PanelDoors open = printer::panelDoors("127.0.0.1:8080", "");
  printer::PanelDoors guarded = printer::panelDoors("0.0.0.0:8080", "s3cret");

  FuzzedPanel() {
    EngineConfig config;
    config.clock = clock;
    std::int32_t error = 0;
    engine = Engine::start(config, &error);
    printer::Options options;
    options.timescale = 1000000;
    host = std::make_unique<printer::PrinterHost>(engine, clock, options, events, "");
  }
};

FuzzedPanel &panelOfTheRun() {
  static FuzzedPanel panel;
  return panel;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedPanel &p = panelOfTheRun();
  printer::PanelApi api{*p.host, p.events};
  // The first byte picks the doors: a panel on loopback, or one with a token.
  if (size == 0) return 0;
  const printer::PanelDoors &doors = data[0] & 1 ? p.guarded : p.open;
  const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  const std::string answers = printer::answerToBytes(doors, api, bytes);
  if (!answers.empty() && answers.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  return 0;
}
