/*
 * Reads, checks, extends and shrinks a journal of document lines chained by SHA-256, kept in a
 * file or, when the path is empty, in a vector. scanJournal walks the text from kJournalStart,
 * recomputing each entry's hash from the previous hash and the entry with its hash field removed,
 * and stops at the memory's head. open uses that scan to refuse a damaged file and to cut off
 * bytes past the head. append writes one entry and advances head_ and bytes_, keeping the previous
 * pair so that takeBackLast can cut back to it. entries reads only the first bytes_ bytes.
 */
#include "model/journal.h"

#include "model/status_codes.h"
#include "platform/files.h"
#include "platform/sha256.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace talmer {
namespace {

constexpr std::string_view kHashKey = ",\"hash\":\"";
// The key's 9 characters, these 64 digits, and the closing quote and brace give every entry a
// suffix of 9 + 64 + 2 = 75 characters.
constexpr std::size_t kHashDigits = 64;
/// ,"hash":"HEX"} at the end of every entry.
constexpr std::size_t kHashSuffix = kHashKey.size() + kHashDigits + 2;

// A file that doesn't exist is not a failure: *missing is set and true returned, unless the
// existence check itself failed, and *text is then left untouched. Otherwise the whole file is
// read in binary, and only a file that can't be opened or a bad stream gives false.
bool readWhole(const std::string &path, std::string *text, bool *missing) {
  std::error_code error;
  *missing = !std::filesystem::exists(path, error);
  if (*missing) return !error;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return !in.bad();
}

// Only lowercase hex digits pass, so an entry whose hash is written in uppercase is rejected.
bool hexDigits(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

} // namespace

// Sixty-four '0' characters, so the first entry's hash input has the same shape as every later
// one's.
const std::string kJournalStart(kHashDigits, '0');

std::string journalPath(const std::string &memoryPath) {
  return memoryPath + ".journal";
}

// The body must end with its closing brace: that last character is replaced by the hash field and
// a new brace, turning {"seq":1,...} into {"seq":1,...,"hash":"HEX"}. The hash covers previousHash
// followed by the body as given, and scanJournal rebuilds exactly that body by removing the
// 75-character suffix and putting back "}".
std::string journalEntry(const std::string &previousHash, const std::string &body,
                         std::string *hash) {
  *hash = platform::sha256Hex(previousHash + body);
  return body.substr(0, body.size() - 1) + std::string(kHashKey) + *hash + "\"}";
}

JournalScan scanJournal(std::string_view text, const JournalHead &head) {
  JournalScan scan;
  std::string previous = kJournalStart;
  std::size_t at = 0;
  // Only head.seq entries are checked, and the loop stops at the first one that fails.
  while (scan.entries < head.seq) {
    const long long seq = scan.entries + 1;
    // This is set before the checks so that each early return names the failing entry.
    scan.badEntry = seq;
    const std::size_t end = text.find('\n', at);
    // A last line without its newline counts as missing, since a torn write never makes a whole
    // entry.
    if (end == std::string_view::npos) {
      scan.why = "the journal ends before entry " + std::to_string(seq) +
                 " (the memory counts " + std::to_string(head.seq) + ")";
      return scan;
    }
    const std::string_view line = text.substr(at, end - at);
    // Entry n must begin with {"seq":n, (entry 3 with {"seq":3,), so a line out of order or
    // renumbered is caught before its hash is computed.
    const std::string prefix = "{\"seq\":" + std::to_string(seq) + ",";
    // The length check comes first so that the substr offsets below stay inside the line.
    if (line.size() < prefix.size() + kHashSuffix ||
        line.substr(0, prefix.size()) != prefix ||
        line.substr(line.size() - kHashSuffix, kHashKey.size()) != kHashKey ||
        line.substr(line.size() - 2) != "\"}") {
      scan.why = "entry " + std::to_string(seq) + ": not an entry of seq " +
                 std::to_string(seq);
      return scan;
    }
    const std::string_view hash =
        line.substr(line.size() - kHashDigits - 2, kHashDigits);
    const std::string body =
        std::string(line.substr(0, line.size() - kHashSuffix)) + "}";
    // A changed byte anywhere in an entry breaks that entry's hash. A hash edited to match breaks
    // the next entry, whose input includes it.
    if (!hexDigits(hash) || platform::sha256Hex(previous + body) != hash) {
      scan.why = "entry " + std::to_string(seq) + ": its hash doesn't match its text";
      return scan;
    }
    previous = std::string(hash);
    at = end + 1;
    ++scan.entries;
  }
  // With head.seq 0 the loop never runs and nothing is compared, so any text passes with
  // committedBytes 0, and open then cuts the file to empty.
  if (head.seq > 0 && previous != head.hash) {
    scan.badEntry = head.seq;
    scan.why = "entry " + std::to_string(head.seq) +
               ": its hash isn't the head the memory keeps";
    return scan;
  }
  scan.badEntry = 0;
  // This is the offset just past the head's newline. Everything after it lies beyond the head.
  scan.committedBytes = at;
  scan.ok = true;
  return scan;
}

std::int32_t Journal::open(const std::string &path, const JournalHead &head,
                           std::string *why) {
  path_ = path;
  head_ = previousHead_ = head;
  // A journal in memory starts empty, so only a head that counts nothing is accepted.
  if (path.empty()) {
    if (head.seq == 0) return kOk;
    *why = "a journal in memory can't reach a head";
    return kStateFileDamaged;
  }
  std::string text;
  bool missing = false;
  if (!readWhole(path, &text, &missing)) {
    *why = path + ": cannot be read";
    return kStateFileDamaged;
  }
  // A missing file is accepted only for head seq 0. The text then stays empty, and the scan passes
  // with nothing to cut.
  if (missing && head.seq > 0) {
    *why = path + ": missing, though the memory counts " + std::to_string(head.seq) +
           " documents";
    return kStateFileDamaged;
  }
  const JournalScan scan = scanJournal(text, head);
  if (!scan.ok) {
    *why = path + ": " + scan.why + "; it is left as it is";
    return kStateFileDamaged;
  }
  // What lies beyond the head, torn or whole, was never committed.
  if (text.size() > scan.committedBytes &&
      !platform::truncateFile(path, scan.committedBytes)) {
    *why = path + ": what lies beyond the memory's head cannot be cut off";
    return kStateFileDamaged;
  }
  // Both offsets sit at the committed end, so a takeBackLast before any append cuts nothing.
  bytes_ = previousBytes_ = scan.committedBytes;
  return kOk;
}

// The chain goes on from head_.hash, or from kJournalStart when nothing is counted. If a durable
// append fails, the file is cut back to bytes_. If that cut fails too, broken_ makes every later
// append return false, so no entry is ever written after bytes that may be torn.
bool Journal::append(const std::string &body, std::string *line) {
  if (broken_) return false;
  std::string hash;
  *line = journalEntry(head_.seq == 0 ? kJournalStart : head_.hash, body, &hash);
  if (path_.empty()) {
    lines_.push_back(*line);
  } else if (!platform::appendDurably(path_, *line + "\n")) {
    // Part of it may be there: cut it off, or write no more.
    broken_ = !platform::truncateFile(path_, bytes_);
    return false;
  }
  // Only one step of undo is kept: each successful append overwrites the previous pair.
  previousHead_ = head_;
  previousBytes_ = bytes_;
  head_ = {head_.seq + 1, hash};
  // One more for the newline, which the returned line doesn't include.
  bytes_ += line->size() + 1;
  return true;
}

void Journal::takeBackLast() {
  if (path_.empty()) {
    if (!lines_.empty()) lines_.pop_back();
  } else if (!platform::truncateFile(path_, previousBytes_)) {
    // The head and offset still go back below. Because broken_ is set, no entry is appended after
    // a last line that couldn't be removed.
    broken_ = true;
  }
  head_ = previousHead_;
  bytes_ = previousBytes_;
}

std::vector<std::string> Journal::entries() const {
  if (path_.empty()) return lines_;
  std::vector<std::string> lines;
  std::string text;
  bool missing = false;
  // If the file can't be read, the list comes back empty.
  if (!readWhole(path_, &text, &missing)) return lines;
  std::istringstream in(text.substr(0, bytes_));
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

} // namespace talmer
