/*
 * Builds the answers for the documents endpoints from the parsed journal. listDocuments first
 * checks every query key and value, refusing with 400 and a plain-text reason. It then scans from
 * the position after the given seq, keeps documents matching kind, number and the from/to date
 * range, and collects up to limit summaries. next is non-null only when a further match exists. A
 * single document is found by its place and checked against its own seq; the text form joins its
 * lines.
 */
#include "talmer_printer/documents_api.h"

#include "talmer_printer/printer_host.h"

#include <algorithm>
#include <charconv>

namespace talmer::printer {
namespace {

constexpr long long kDefaultLimit = 100;
constexpr long long kMaxLimit = 1000;

DocumentsAnswer refused(int status, const std::string &reason) {
  return {status, "text/plain; charset=utf-8", reason + "\n"};
}

DocumentsAnswer json(const nlohmann::json &value) {
  return {200, "application/json", jsonText(value)};
}

// The whole text must be a decimal integer in [low, high]. from_chars takes no leading '+' or
// space, so "+5", " 5", "5x", empty text and out-of-range numbers all fail.
bool wholeNumber(const std::string &text, long long low, long long high,
                 long long *value) {
  const char *end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end && *value >= low && *value <= high;
}

// Checks only the shape, so a month of 13 passes. That fixed width lets listDocuments compare
// dates as plain strings.
bool isDate(const std::string &text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// A number stored as text or as an integer compares as text; any other type gives empty text.
std::string numberText(const nlohmann::json &number) {
  if (number.is_string()) return number.get<std::string>();
  if (number.is_number_integer()) return std::to_string(number.get<long long>());
  return std::string();
}

// A missing or non-string time gives an empty date. That sorts before any from, so such a document
// drops out when from is set and passes any to.
std::string dateOf(const nlohmann::json &document) {
  const auto time = document.find("time");
  return time != document.end() && time->is_string()
             ? time->get<std::string>().substr(0, 10)
             : std::string();
}

const nlohmann::json *findBySeq(const Documents &documents, long long seq) {
  // Entries are numbered from 1 in order: the seq is the place.
  if (seq < 1 || static_cast<std::size_t>(seq) > documents.size()) return nullptr;
  const nlohmann::json &document = documents[static_cast<std::size_t>(seq - 1)];
  // The stored seq must match as well, so an entry out of place gives not found rather than the
  // wrong document.
  return document.value("seq", 0ll) == seq ? &document : nullptr;
}

} // namespace

nlohmann::json documentSummary(const nlohmann::json &document) {
  // A non-object is given back unchanged.
  if (!document.is_object()) return document;
  nlohmann::json summary = document;
  for (const char *key : {"lines", "items", "payments"})
    summary.erase(key);
  return summary;
}

DocumentsAnswer listDocuments(const Documents &documents, const Query &query) {
  static const char *const kKeys[] = {"kind", "from", "to", "number", "after", "limit"};
  // Every key is checked before any value, so one unknown key refuses the whole request.
  for (const auto &[key, value] : query)
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys))
      return refused(400, "unknown filter " + key +
                              ": kind, from, to, number, after or limit");
  auto given = [&](const char *key) -> const std::string * {
    const auto found = query.find(key);
    return found == query.end() ? nullptr : &found->second;
  };
  long long after = 0, limit = kDefaultLimit;
  // 2^53 keeps the seq within the integers that JSON numbers hold exactly.
  if (const std::string *text = given("after");
      text && !wholeNumber(*text, 0, 1ll << 53, &after))
    return refused(400, "after: a seq, 0 or more");
  if (const std::string *text = given("limit");
      text && !wholeNumber(*text, 1, kMaxLimit, &limit))
    return refused(400, "limit: 1 to " + std::to_string(kMaxLimit));
  for (const char *key : {"from", "to"})
    if (const std::string *text = given(key); text && !isDate(*text))
      return refused(400, std::string(key) + ": a date YYYY-MM-DD");
  const std::string *kind = given("kind"), *from = given("from"), *to = given("to"),
                    *number = given("number");

  nlohmann::json list = nlohmann::json::array();
  nlohmann::json next = nullptr;
  // The seq is the place plus one, so index after is the entry with seq after+1. For example,
  // after=5 starts at seq 6. The clamp makes an after past the end give an empty list.
  const std::size_t start =
      static_cast<std::size_t>(std::min<long long>(after, documents.size()));
  for (std::size_t i = start; i < documents.size(); ++i) {
    const nlohmann::json &document = documents[i];
    // A non-object entry is skipped and never counted toward limit.
    if (!document.is_object()) continue;
    if (kind && document.value("kind", std::string()) != *kind) continue;
    if (number && numberText(document["number"]) != *number) continue;
    const std::string date = dateOf(document);
    if ((from && date < *from) || (to && date > *to)) continue;
    // Reached only when one more match turns up after limit were listed. next is then the last
    // listed seq, to be sent back as after. With limit 2 and 3 matches, two are listed and next is
    // the second's seq.
    if (static_cast<long long>(list.size()) == limit) {
      next = list.back()["seq"];
      break;
    }
    list.push_back(documentSummary(document));
  }
  return json({{"documents", list}, {"next", next}});
}

DocumentsAnswer lastDocument(const Documents &documents) {
  if (documents.empty()) return refused(404, "no document has been printed yet");
  return json(documents.back());
}

DocumentsAnswer documentBySeq(const Documents &documents, const std::string &seqText,
                              bool text) {
  long long seq = 0;
  const nlohmann::json *document =
      wholeNumber(seqText, 1, 1ll << 53, &seq) ? findBySeq(documents, seq) : nullptr;
  if (document == nullptr) return refused(404, "no document " + seqText);
  if (!text) return json(*document);
  std::string printed;
  for (const nlohmann::json &line : document->value("lines", nlohmann::json::array()))
    printed += (line.is_string() ? line.get<std::string>() : std::string()) + "\n";
  return {200, "text/plain; charset=utf-8", printed};
}

} // namespace talmer::printer
