/*
 * Answers the panel's HTTP requests as plain records. route refuses an oversized body, then walks
 * kRoutes in order and calls the first handler whose method matches and whose path matches exactly
 * or, for a row ending in '*', by prefix. The handlers act on the printer through PanelApi's host,
 * and those that change it answer with the state as JSON, so the caller sees the result of its own
 * change. The helpers at the end build answers; ApiRequest's lookups compare header names without
 * case and percent-decode the query.
 */
#include "talmer_printer/panel_api.h"

#include "engine/script.h"
#include "talmer_printer/documents_api.h"
#include "talmer_printer/event_hub.h"
#include "talmer_printer/printer_host.h"
#include "talmer_printer/suite_api.h"

#include <algorithm>
#include <cctype>

namespace talmer::printer {
namespace {

// Sizes first, then byte by byte without case: "content-type" equals "Content-Type". The unsigned
// char cast keeps tolower away from negative values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// -1 for any other character, which makes percentDecoded keep that '%' as it is.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space, as in form encoding; a '%' without two hex digits after it stays literal.
// For example, "a%20b+c" gives "a b c", and "50%" stays "50%".
std::string percentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
               hexDigit(text[i + 2]) >= 0) {
      // For example, "%2F" gives 2*16+15 = 47, the byte of '/'.
      decoded += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

ApiResponse stateAnswer(PrinterHost &host) {
  return jsonAnswer(jsonText(host.state()));
}

// ---- The handlers, one per row of the table -----------------------------------

ApiResponse page(PanelApi &, const ApiRequest &) {
  return answer("text/html; charset=utf-8", kPanelPage);
}

ApiResponse state(PanelApi &api, const ApiRequest &) {
  return stateAnswer(api.host);
}

ApiResponse roll(PanelApi &api, const ApiRequest &) {
  return answer("text/plain; charset=utf-8", api.host.roll());
}

// The paper, the cover and the cable, as a person works them: the body is one
// of two words.
template <typename Apply>
ApiResponse control(PanelApi &api, const ApiRequest &request, const char *what,
                    const char *on, const char *off, Apply apply) {
  // The body is trimmed first, so "out\n" from echo counts as "out"; any other word gets 400 and
  // changes nothing.
  const std::string value = bodyWord(request.body);
  if (value != on && value != off)
    return refusal(400, std::string(what) + ": the body must be " + on + " or " + off);
  apply(value == on);
  return stateAnswer(api.host);
}

ApiResponse paper(PanelApi &api, const ApiRequest &request) {
  return control(api, request, "paper", "out", "in",
                 [&](bool out) { api.host.engine().setPaperOut(out); });
}

ApiResponse cover(PanelApi &api, const ApiRequest &request) {
  return control(api, request, "cover", "open", "closed",
                 [&](bool open) { api.host.engine().setCoverOpen(open); });
}

// "unplugged" makes out true, so setPlugged gets false.
ApiResponse link(PanelApi &api, const ApiRequest &request) {
  return control(api, request, "link", "unplugged", "plugged",
                 [&](bool out) { api.host.setPlugged(!out); });
}

ApiResponse script(PanelApi &api, const ApiRequest &request) {
  // Only the first parse error is reported; a script that parses but notThePrinters objects to is
  // refused just as --script is at start.
  ParsedScript parsed = parseScript(request.body);
  if (!parsed.errors.empty()) return refusal(400, "script: " + parsed.errors.front());
  if (const std::string why = notThePrinters(parsed.script); !why.empty())
    return refusal(400, "script: " + why);
  api.host.engine().applyScript(parsed.script);
  return stateAnswer(api.host);
}

// The program that holds the printer loses its connection, as if its plug
// were pulled; its later calls fail with the printer gone.
ApiResponse program(PanelApi &api, const ApiRequest &) {
  // 409 when no program holds the printer; nothing changes.
  if (!api.host.endProgram()) return refusal(409, "program: none holds the printer");
  return stateAnswer(api.host);
}

// Server-sent events: what changes, as it changes. The server streams them.
ApiResponse events(PanelApi &, const ApiRequest &) {
  // The body stays empty; eventStream tells the server to keep the connection and send the events
  // itself, and no-cache keeps caches from storing the stream.
  ApiResponse response = answer("text/event-stream", std::string());
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.eventStream = true;
  return response;
}

// The journal's documents (documents_api).
ApiResponse documentsAnswer(const DocumentsAnswer &documents) {
  ApiResponse response = answer(documents.contentType, documents.body);
  // The documents answer's status replaces the default 200.
  response.status = documents.status;
  return response;
}

ApiResponse documents(PanelApi &api, const ApiRequest &request) {
  Query query;
  // Only these six keys are passed on, and an empty value is dropped, so "?limit=" is the same as
  // no limit.
  for (const char *key : {"kind", "from", "to", "number", "after", "limit"})
    if (std::string value = request.parameter(key); !value.empty()) query[key] = value;
  return documentsAnswer(api.host.readDocuments(
      [&](const Documents &all) { return listDocuments(all, query); }));
}

ApiResponse lastDocumentOf(PanelApi &api, const ApiRequest &) {
  return documentsAnswer(
      api.host.readDocuments([](const Documents &all) { return lastDocument(all); }));
}

// /api/documents/SEQ and /api/documents/SEQ/text.
ApiResponse document(PanelApi &api, const ApiRequest &request) {
  std::string seq = request.path.substr(std::string_view("/api/documents/").size());
  const bool text = seq.ends_with("/text");
  if (text) seq.resize(seq.size() - std::string_view("/text").size());
  return documentsAnswer(api.host.readDocuments(
      [&](const Documents &all) { return documentBySeq(all, seq, text); }));
}

constexpr ApiRoute kRoutes[] = {
    {"GET", "/", page},
    {"GET", "/api/state", state},
    {"GET", "/api/roll", roll},
    {"GET", "/api/events", events},
    {"POST", "/api/paper", paper},
    {"POST", "/api/cover", cover},
    {"POST", "/api/link", link},
    {"POST", "/api/script", script},
    {"DELETE", "/api/program", program},
    {"POST", "/api/reset", resetPrinter},
    {"POST", "/api/clock", setPrinterClock},
    {"GET", "/api/script", listScript},
    {"DELETE", "/api/script", clearScript},
    {"GET", "/api/documents", documents},
    {"GET", "/api/documents/last", lastDocumentOf},
    {"GET", "/api/documents/*", document},
};

} // namespace

std::string ApiRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (sameName(key, name)) return value;
  return std::string();
}

bool ApiRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto &h) { return sameName(h.first, name); });
}

// Walks the name=value pairs split at '&', decoding each name before comparing, and the first pair
// with that name wins. A name without '=' gives the same empty string as no name. For example,
// with the query "x=1&token=a%2Bb", parameter("token") is "a+b".
std::string ApiRequest::parameter(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    // find gives npos for the last pair; min turns it into the end of the text.
    const std::size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = std::min(pair.find('='), pair.size());
    if (percentDecoded(pair.substr(0, equals)) == name)
      return equals < pair.size() ? percentDecoded(pair.substr(equals + 1))
                                  : std::string();
    // end + 1 skips the '&'; min keeps the last pair from removing past the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return std::string();
}

std::span<const ApiRoute> apiRoutes() {
  return kRoutes;
}

ApiResponse route(PanelApi &api, const ApiRequest &request) {
  // The size is checked before matching, so an oversized body gets 413 even on a path that doesn't
  // exist.
  if (request.body.size() > kMaxBodyBytes)
    return refusal(413,
                   "a body of more than " + std::to_string(kMaxBodyBytes) + " bytes");
  // A path ending in '*' takes every path that begins as it does.
  auto matches = [&](std::string_view path) {
    return path.ends_with('*')
               ? request.path.starts_with(path.substr(0, path.size() - 1))
               : path == request.path;
  };
  for (const ApiRoute &r : apiRoutes())
    if (r.method == request.method && matches(r.path)) return r.handler(api, request);
  return refusal(404, "no " + request.method + " " + request.path + " here; see GET /");
}

ApiResponse answer(std::string contentType, std::string body) {
  ApiResponse response;
  response.contentType = std::move(contentType);
  response.body = std::move(body);
  return response;
}

ApiResponse jsonAnswer(std::string json) {
  return answer("application/json", std::move(json));
}

ApiResponse refusal(int status, const std::string &reason) {
  // The reason gets a line end, so curl's output ends cleanly.
  ApiResponse response = answer("text/plain; charset=utf-8", reason + "\n");
  response.status = status;
  return response;
}

// Trims spaces, tabs, CR and LF at both ends and keeps the ones inside: " out\r\n" gives "out",
// and a body of only whitespace gives an empty word.
std::string bodyWord(const std::string &body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = body.find_last_not_of(" \t\r\n");
  return body.substr(first, last - first + 1);
}

} // namespace talmer::printer
