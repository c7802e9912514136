// The HTTP API of the printer process as plain records: a request in, an
// answer out, whatever carries them. One table names every path; a new call
// is a handler and a row of it. The server (panel_server) only carries
// bytes, and the doors (panel_doors) are checked before the table is asked.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmer::printer {

class EventHub;
class PrinterHost;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct ApiRequest {
  std::string method; ///< "GET", "POST", ...
  std::string path;   ///< without the query, as sent
  std::string query;  ///< after '?', without it; empty when none
  HttpHeaders headers;
  std::string body;

  /// The first header of that name (any case); empty when there is none.
  std::string header(std::string_view name) const;
  /// True when a header of that name was sent, even empty.
  bool hasHeader(std::string_view name) const;
  /// A parameter of the query (name=value&...), percent-decoded; empty when
  /// there is none.
  std::string parameter(std::string_view name) const;
};

struct ApiResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  HttpHeaders headers; ///< beyond Content-Type and Content-Length
  /// The answer is a stream of server-sent events (GET /api/events): the
  /// server sends the headers and then the events as they come.
  bool eventStream = false;
};

/// What the handlers act on.
struct PanelApi {
  PrinterHost &host;
  EventHub &events;
};

using ApiHandler = ApiResponse (*)(PanelApi &api, const ApiRequest &request);

struct ApiRoute {
  std::string_view method;
  std::string_view path;
  ApiHandler handler;
};

/// A body longer than this gets 413.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

/// Every path of the API.
std::span<const ApiRoute> apiRoutes();

/// The answer of the table: the route's, or 404 with its reason.
ApiResponse route(PanelApi &api, const ApiRequest &request);

// Answers for the handlers.
ApiResponse answer(std::string contentType, std::string body);
ApiResponse jsonAnswer(std::string json);
/// A refusal: the status and a one-line reason, as text.
ApiResponse refusal(int status, const std::string &reason);
/// The body as one word: what curl -d sends, without the line end an editor
/// or echo may add.
std::string bodyWord(const std::string &body);

/// The page of the panel (panel.html, built in).
extern const char *const kPanelPage;

} // namespace talmer::printer
