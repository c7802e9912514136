// The calls of the HTTP API that a test suite uses between its tests: the
// printer reset to ready, its clock set or moved on, and the scripts in force
// listed and cleared. Handlers of the route table (panel_api).
#pragma once

#include "talmer_printer/panel_api.h"

namespace talmer::printer {

/// POST /api/reset, body "power" or "new".
ApiResponse resetPrinter(PanelApi &api, const ApiRequest &request);
/// POST /api/clock, body "YYYY-MM-DD HH:MM" or "+N" (minutes).
ApiResponse setPrinterClock(PanelApi &api, const ApiRequest &request);
/// GET /api/script: {"rules": [...], "pending": [...], "program": [...]}.
ApiResponse listScript(PanelApi &api, const ApiRequest &request);
/// DELETE /api/script: the printer's own rules and pending changes dropped;
/// answers the listing that remains.
ApiResponse clearScript(PanelApi &api, const ApiRequest &request);

} // namespace talmer::printer
