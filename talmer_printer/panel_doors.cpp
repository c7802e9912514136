/*
 * Decides whether a request may reach the API table: refusedAtTheDoor returns a refusal or
 * nothing, and answerAtTheDoor then routes. Without a token, the request's Host must name one of
 * the panel's own addresses. With a token, the request must carry it as a Bearer header, a ?token=
 * parameter or a cookie, and a token given in the query is set as a cookie so the page's later
 * requests carry it. Either way, a request with an Origin header must come from the host it names.
 */
#include "talmer_printer/panel_doors.h"

#include <algorithm>
#include <cctype>

namespace talmer::printer {
namespace {

std::string lowered(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

/// Compares in a time that doesn't tell how much of the token was right.
bool sameSecret(const std::string &given, const std::string &secret) {
  // An empty secret matches nothing.
  if (secret.empty()) return false;
  // A length mismatch sets differ from the start; the loop has no early exit, and i %
  // secret.size() keeps the index inside the secret when the given text is longer.
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i % secret.size()]);
  return differ == 0;
}

/// The value of a cookie of the Cookie header; empty when there is none.
std::string cookie(const std::string &header, const std::string &name) {
  // Splits the header at ';', strips the leading spaces and takes the first pair that starts with
  // name and '='. For example, "a=1; t=xyz" with name "t" gives "xyz".
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    const std::size_t first = pair.find_first_not_of(' ');
    pair.erase(0, first == std::string::npos ? pair.size() : first);
    if (pair.compare(0, name.size() + 1, name + "=") == 0)
      return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::string();
}

bool carriesToken(const ApiRequest &request, const std::string &token) {
  const std::string authorization = request.header("Authorization");
  // "Bearer " is seven characters with its space and is compared without case, so "bearer TOKEN"
  // passes too.
  if (authorization.size() > 7 && lowered(authorization.substr(0, 7)) == "bearer " &&
      sameSecret(authorization.substr(7), token))
    return true;
  if (sameSecret(request.parameter("token"), token)) return true;
  return sameSecret(cookie(request.header("Cookie"), kTokenCookie), token);
}

} // namespace

bool loopbackHost(const std::string &host) {
  const std::string name = lowered(host);
  // The "127." prefix takes any 127.x address written out, such as 127.0.0.2.
  return name == "localhost" || name == "::1" || name == "[::1]" ||
         name.rfind("127.", 0) == 0;
}

PanelDoors panelDoors(const std::string &bound, const std::string &token) {
  PanelDoors doors;
  doors.token = token;
  const std::size_t colon = bound.rfind(':');
  const std::string port = colon == std::string::npos ? "" : bound.substr(colon);
  doors.ownHosts = {lowered(bound), "127.0.0.1" + port, "localhost" + port,
                    "[::1]" + port};
  return doors;
}

std::optional<ApiResponse> refusedAtTheDoor(const PanelDoors &doors,
                                            const ApiRequest &request) {
  const std::string host = lowered(request.header("Host"));
  if (doors.token.empty()) {
    // The Host is lowered before the search, as bound is in panelDoors; a missing Host is empty
    // and never found.
    if (std::find(doors.ownHosts.begin(), doors.ownHosts.end(), host) ==
        doors.ownHosts.end())
      return refusal(403, host.empty() ? "a request without a Host is not taken"
                                       : "Host " + host + " is not this panel");
  } else if (!carriesToken(request, doors.token)) {
    // A token that was given but is wrong gets 403; none given at all gets 401 with
    // WWW-Authenticate: Bearer.
    const bool given = request.hasHeader("Authorization") ||
                       !request.parameter("token").empty() ||
                       !cookie(request.header("Cookie"), kTokenCookie).empty();
    ApiResponse refused =
        refusal(given ? 403 : 401,
                given ? "the token is not this panel's"
                      : "the panel asks for its token: Authorization: Bearer "
                        "TOKEN, or ?token=TOKEN in the panel's address");
    if (!given) refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refused;
  }
  // A page of another origin: a form, a fetch, an event stream. A browser
  // names the page's origin (or "null"); only the panel's own is let in.
  if (request.hasHeader("Origin") &&
      lowered(request.header("Origin")) != "http://" + host)
    return refusal(403, "a page of another origin can't use this panel");
  return std::nullopt;
}

ApiResponse answerAtTheDoor(const PanelDoors &doors, PanelApi &api,
                            const ApiRequest &request) {
  if (std::optional<ApiResponse> refused = refusedAtTheDoor(doors, request))
    return *refused;
  ApiResponse response = route(api, request);
  // The cookie is added after routing, whatever the handler answered, and HttpOnly and
  // SameSite=Strict keep it from page scripts and from other sites' requests.
  if (!doors.token.empty() && !request.parameter("token").empty())
    response.headers.emplace_back("Set-Cookie",
                                  std::string(kTokenCookie) + "=" + doors.token +
                                      "; Path=/; HttpOnly; SameSite=Strict");
  return response;
}

} // namespace talmer::printer
