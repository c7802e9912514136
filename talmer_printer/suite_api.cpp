/*
 * Serves the suite's panel calls: each reads the request's body word, acts on the host's engine,
 * and turns the engine's status code into an HTTP refusal (409 when a program or an open document
 * is in the way, 400 for bad input, 500 for anything else). On success it answers the host's
 * state, or the script listing, as JSON.
 */
#include "talmer_printer/suite_api.h"

#include "model/status_codes.h"
#include "platform/cp1250.h"
#include "talmer_printer/printer_host.h"

#include <nlohmann/json.hpp>

namespace talmer::printer {
namespace {

ApiResponse stateAnswer(PanelApi &api) {
  return jsonAnswer(jsonText(api.host.state()));
}

std::string described(std::int32_t code) {
  const char *text = describeStatus(code);
  // A code that describeStatus doesn't know is shown as "code N"; a known one is converted from
  // cp1250 to UTF-8.
  return text != nullptr ? cp1250::toUtf8(text) : "code " + std::to_string(code);
}

ApiResponse listing(PanelApi &api) {
  const ScriptListing listed = api.host.engine().scriptListing();
  return jsonAnswer(jsonText(nlohmann::json{{"rules", listed.rules},
                                            {"pending", listed.pending},
                                            {"program", listed.program}}));
}

/// "+N" minutes; false for anything else.
bool minutesOn(const std::string &text, long long *minutes) {
  // At most 9 characters means at most 8 digits, so the value stays below 100,000,000 and can't
  // overflow. For example, "+1440" gives 1440, while "+", "1440" and "+1a" give false.
  if (text.size() < 2 || text.size() > 9 || text[0] != '+') return false;
  long long value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *minutes = value;
  return true;
}

} // namespace

ApiResponse resetPrinter(PanelApi &api, const ApiRequest &request) {
  const std::string how = bodyWord(request.body);
  if (how == "power") {
    api.host.engine().powerCycle();
  } else if (how == "new") {
    const std::int32_t code = api.host.engine().renew();
    if (code == kPrinterBusy)
      return refusal(409, "reset: a program holds the printer; a new printer only "
                          "when none does (DELETE /api/program ends it)");
    if (code != kOk) return refusal(500, "reset: " + described(code));
    // The journal was begun anew, so the documents are read again, only after a successful renew.
    api.host.reloadDocuments();
  } else {
    return refusal(400, "reset: the body must be power or new");
  }
  // After either reset the cable is plugged in again.
  api.host.setPlugged(true);
  return stateAnswer(api);
}

ApiResponse setPrinterClock(PanelApi &api, const ApiRequest &request) {
  const std::string when = bodyWord(request.body);
  long long minutes = 0;
  // Anything that isn't "+N" goes to setClock, which judges the date itself; "tomorrow" comes back
  // as kBadDate and gets a 400.
  const std::int32_t code = minutesOn(when, &minutes)
                                ? api.host.engine().moveClock(minutes)
                                : api.host.engine().setClock(when);
  if (code == kTransactionOpen)
    return refusal(409, "clock: a document is open; the clock is set between them");
  if (code == kBadDate)
    return refusal(400, "clock: the body must be YYYY-MM-DD HH:MM, a minute the "
                        "printer's memory keeps, or +N minutes");
  if (code != kOk) return refusal(500, "clock: " + described(code));
  // The panels are told of the new clock before the state is answered.
  api.host.changed();
  return stateAnswer(api);
}

ApiResponse listScript(PanelApi &api, const ApiRequest &) {
  return listing(api);
}

ApiResponse clearScript(PanelApi &api, const ApiRequest &) {
  api.host.engine().clearScript();
  return listing(api);
}

} // namespace talmer::printer
