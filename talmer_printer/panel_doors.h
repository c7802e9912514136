// The panel's doors: who may use the panel and the API at all, checked
// before any handler. Without a token a request must name the panel itself
// as its Host (a page whose name was made to lead to 127.0.0.1 doesn't); a
// request from a page of another origin is refused, whatever it asks; with a
// token (a panel beyond loopback) every request must carry it. A refused
// request changes nothing.
#pragma once

#include "talmer_printer/panel_api.h"

#include <optional>
#include <string>
#include <vector>

namespace talmer::printer {

struct PanelDoors {
  /// The Host values that name the panel: its address and the loopback
  /// names, with its port. Not looked at when there is a token.
  std::vector<std::string> ownHosts;
  /// Empty: no token asked for.
  std::string token;
};

/// The doors of a panel bound to HOST:PORT (as printed), with that token.
PanelDoors panelDoors(const std::string &bound, const std::string &token);

/// True for the loopback names: 127.x.x.x, localhost, ::1.
bool loopbackHost(const std::string &host);

/// The name of the cookie that keeps the token for a browser.
constexpr const char *kTokenCookie = "talmer_token";

/// Empty when the request may go in; else the refusal (401 or 403).
std::optional<ApiResponse> refusedAtTheDoor(const PanelDoors &doors,
                                            const ApiRequest &request);

/// The answer, the doors first, then the table. A token given in the query
/// is kept in an HTTP-only cookie, so the panel's page carries it on.
ApiResponse answerAtTheDoor(const PanelDoors &doors, PanelApi &api,
                            const ApiRequest &request);

} // namespace talmer::printer
