/*
 * Reads, checks and writes the fiscal memory file in two text formats. The first format (kMagic)
 * is a list of item lines sealed by one checksum line over everything before it. The appended
 * format (kAppendedMagic) is a chain of blocks: each restates the whole state, adds daily records
 * and ends in a commit line whose checksum covers the previous commit's digits plus the block's
 * text. parseMemory walks the blocks through applyBlock and parseLine and reports in a MemoryTail
 * how far the committed text reaches and its last commit, which appendedBlock chains the next
 * block from. Every parsed memory must also pass possibleMemory.
 */
#include "model/fiscal_memory.h"

#include "model/text_checks.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "model/paper_roll.h"
#include "model/printer_params.h"
#include "model/status_codes.h"
#include "platform/cp1250.h"
#include "platform/files.h"

namespace talmer {
namespace {

constexpr const char *kMagic = "talmer-fiscal-memory 1";
constexpr const char *kAppendedMagic = "talmer-fiscal-memory 2";

// A 64-bit FNV-1a over the bytes, used both for the first format's seal and for each commit line.
std::uint64_t checksum(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull; // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A code page 1250 text as one line of UTF-8, with backslash escapes.
std::string escape(const std::string &cp1250Text) {
  std::string out;
  for (char c : cp1250::toUtf8(cp1250Text)) {
    if (c == '\\') {
      out += "\\\\";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Fails on a lone backslash, on \x with fewer than two characters after it, and when sscanf reads
// no hex digit from them; the UTF-8 is turned back into code page 1250 only after every escape is
// resolved.
bool unescape(std::string_view text, std::string *cp1250Text) {
  std::string utf8;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      utf8 += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      utf8 += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x') {
      unsigned value = 0;
      if (std::sscanf(std::string(text.substr(i + 2, 2)).c_str(), "%2X", &value) != 1)
        return false;
      utf8 += static_cast<char>(value);
      i += 3;
    } else {
      return false;
    }
  }
  *cp1250Text = cp1250::fromUtf8(utf8);
  return true;
}

// The order must match readTotals: the three counts, then one gross amount a rate, then one VAT
// amount a rate.
void writeTotals(std::ostringstream &out, const Totals &t) {
  out << t.receipts << ' ' << t.invoices << ' ' << t.cancelled;
  for (long long g : t.gross)
    out << ' ' << g;
  for (long long v : t.vat)
    out << ' ' << v;
}

bool readTotals(std::istringstream &in, Totals *t) {
  in >> t->receipts >> t->invoices >> t->cancelled;
  for (long long &g : t->gross)
    in >> g;
  for (long long &v : t->vat)
    in >> v;
  // A missing or non-numeric field sets fail; text left after the totals is checked by the caller.
  return !in.fail();
}

// "SEQ HASH": a seq from 1 and 64 hex digits.
bool readJournalHead(std::istringstream &in, JournalHead *head) {
  in >> head->seq >> head->hash;
  // The hash must be exactly 64 lowercase hex digits; capitals are rejected.
  if (in.fail() || head->seq < 1 || head->hash.size() != 64) return false;
  for (char c : head->hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Everything of the line read, and nothing left over.
bool atEnd(std::istringstream &in) {
  if (in.fail()) return false;
  // Skips trailing whitespace, so the line is accepted only when nothing else follows what was
  // read.
  if (!in.eof()) in >> std::ws;
  return in.eof();
}

bool validRates(const std::array<int, kRateCount> &rates) {
  // Each rate must lie in 0..kRateInactive.
  for (int r : rates)
    if (r < 0 || r > kRateInactive) return false;
  return true;
}

// Items that a memory holds once; the first five it must hold.
constexpr const char *kSingleKeys[] = {
    "clock-offset", "receipt-number", "report-number", "rates",     "day",
    "barcode",      "journal",        "open",          "day-opened"};
// The first five entries of kSingleKeys are required, so moving a key within that array changes
// which items a file must hold.
constexpr std::size_t kRequiredKeys = 5;

bool parseLine(const std::string &line, FiscalMemory *m, std::set<std::string> *seen) {
  std::istringstream in(line);
  std::string key;
  in >> key;
  // The raw text after the first space keeps the spaces of header and footer texts, which >> would
  // split.
  const std::size_t space = line.find(' ');
  const std::string_view rest = space == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(line).substr(space + 1);
  const bool single = std::find(std::begin(kSingleKeys), std::end(kSingleKeys), key) !=
                      std::end(kSingleKeys);
  // A second line for a single-valued key rejects the whole file or block.
  if (single && !seen->insert(key).second) return false;
  if (key == "clock-offset") {
    in >> m->clockOffset;
  } else if (key == "receipt-number") {
    in >> m->receiptNumber;
  } else if (key == "report-number") {
    in >> m->reportNumber;
  } else if (key == "rates") {
    for (int &r : m->rates)
      in >> r;
    if (!validRates(m->rates)) return false;
  } else if (key == "day") {
    if (!readTotals(in, &m->day)) return false;
  } else if (key == "header") {
    std::string text;
    if (!unescape(rest, &text)) return false;
    m->header.push_back(text);
    // A header line past kHeaderLines rejects the file; atEnd is skipped here because the text was
    // taken from rest, not from the stream.
    return m->header.size() <= kHeaderLines;
  } else if (key == "footer") {
    // The index starts out of range, so a missing number fails the bound check as well as the
    // stream.
    std::size_t index = kFooterLines;
    in >> index;
    const std::size_t at = rest.find(' ');
    // Footer indexes are tracked in seen as "footer N", so a repeated index is rejected like a
    // repeated single key.
    if (in.fail() || index >= kFooterLines || at == std::string_view::npos ||
        !seen->insert("footer " + std::to_string(index)).second)
      return false;
    return unescape(rest.substr(at + 1), &m->footer[index]);
  } else if (key == "barcode") {
    in >> m->barcode;
  } else if (key == "day-opened") {
    in >> m->dayOpened;
    Date date;
    // The date is kept as text but must parse as a date.
    if (!parseDate(m->dayOpened, &date)) return false;
  } else if (key == "journal") {
    if (!readJournalHead(in, &m->journal)) return false;
  } else if (key == "open") {
    in >> m->open;
    // openKind accepts the empty kind, but an open line must name one, since stateLines writes no
    // open line when nothing is open.
    if (!openKind(m->open) || m->open.empty()) return false;
  } else if (key == "record") {
    DailyRecord r;
    in >> r.number >> r.date;
    for (int &rate : r.rates)
      in >> rate;
    Date date;
    if (!readTotals(in, &r.totals) || !validRates(r.rates) || !parseDate(r.date, &date))
      return false;
    // The journal's head at the report: kept since the journal was.
    if (!in.eof()) in >> std::ws;
    // The journal head is optional: a record without one is still accepted with its default
    // journal.
    if (!in.eof() && !readJournalHead(in, &r.journal)) return false;
    m->records.push_back(r);
  } else {
    return false;
  }
  // Every branch that did not return early must have used up its line.
  return atEnd(in);
}

// Counts and amounts that a day or a record can hold.
bool possibleTotals(const Totals &t) {
  // Counts must lie in 0..kMaxNumber, and each rate's VAT must lie between 0 and its gross.
  for (long count : {t.receipts, t.invoices, t.cancelled})
    if (count < 0 || count > kMaxNumber) return false;
  for (int r = 0; r < kRateCount; ++r)
    if (t.gross[r] < 0 || t.gross[r] > kMaxTotal || t.vat[r] < 0 ||
        t.vat[r] > t.gross[r])
      return false;
  return true;
}

// Adds possible totals to a sum within the bounds; false when the sum goes
// beyond them. Neither overflows.
bool addWithinBounds(const Totals &t, Totals *sum) {
  *sum += t;
  bool within = sum->receipts <= kMaxNumber && sum->invoices <= kMaxNumber &&
                sum->cancelled <= kMaxNumber;
  for (int r = 0; r < kRateCount; ++r)
    within = within && sum->gross[r] <= kMaxTotal;
  return within;
}

bool fitsThePaper(const std::string &markedText) {
  return markedWidth(markedText) <= kPaperColumns;
}

// What a printer could have kept: numbers, clock, texts as the requests
// take them, records in order, and sums within the bounds.
bool possibleMemory(const FiscalMemory &m) {
  // The clock offset must lie within kMaxClockOffset either way, and both counters within
  // 0..kMaxNumber.
  if (m.clockOffset < -kMaxClockOffset || m.clockOffset > kMaxClockOffset ||
      m.receiptNumber < 0 || m.receiptNumber > kMaxNumber || m.reportNumber < 0 ||
      m.reportNumber > kMaxNumber)
    return false;
  if (!std::all_of(m.header.begin(), m.header.end(), fitsThePaper) ||
      !std::all_of(m.footer.begin(), m.footer.end(), fitsThePaper))
    return false;
  if (m.barcode.size() > kMaxBarcodeDigits ||
      (!m.barcode.empty() && !allDigits(m.barcode)))
    return false;
  Totals sum;
  long last = 0;
  for (const DailyRecord &r : m.records) {
    // Record numbers must strictly rise and never pass the report counter: records 1, 2, 2 fail,
    // and so does record 5 with reportNumber 4.
    if (r.number <= last || r.number > m.reportNumber) return false;
    last = r.number;
    if (!possibleTotals(r.totals) || !addWithinBounds(r.totals, &sum)) return false;
  }
  // The open day counts too: the receipts of all records plus the day may not exceed the receipt
  // counter.
  return possibleTotals(m.day) && addWithinBounds(m.day, &sum) &&
         sum.receipts <= m.receiptNumber;
}

} // namespace

// The empty kind means nothing is open.
bool openKind(const std::string &kind) {
  for (const char *known : {"", "receipt", "invoice", "packaging", "form", "footer"})
    if (kind == known) return true;
  return false;
}

Totals lifetimeTotals(const FiscalMemory &memory) {
  Totals sum;
  for (const DailyRecord &r : memory.records)
    addWithinBounds(r.totals, &sum);
  addWithinBounds(memory.day, &sum);
  return sum;
}

namespace {

// The items of everything but the daily records: what a block states anew.
std::string stateLines(const FiscalMemory &m) {
  // Optional items are left out when they are empty or zero, and parsing then leaves them at their
  // defaults.
  std::ostringstream out;
  out << "clock-offset " << m.clockOffset << '\n';
  out << "receipt-number " << m.receiptNumber << '\n';
  out << "report-number " << m.reportNumber << '\n';
  out << "rates";
  for (int r : m.rates)
    out << ' ' << r;
  out << "\nday ";
  writeTotals(out, m.day);
  out << '\n';
  if (!m.dayOpened.empty()) out << "day-opened " << m.dayOpened << '\n';
  for (const std::string &line : m.header)
    out << "header " << escape(line) << '\n';
  for (std::size_t i = 0; i < m.footer.size(); ++i)
    if (!m.footer[i].empty())
      out << "footer " << i << ' ' << escape(m.footer[i]) << '\n';
  if (!m.barcode.empty()) out << "barcode " << m.barcode << '\n';
  if (m.journal.seq > 0)
    out << "journal " << m.journal.seq << ' ' << m.journal.hash << '\n';
  if (!m.open.empty()) out << "open " << m.open << '\n';
  return out.str();
}

// Mirrors the record branch of parseLine, and writes the journal head only when it has a sequence
// number.
std::string recordLine(const DailyRecord &r) {
  std::ostringstream out;
  out << "record " << r.number << ' ' << r.date;
  for (int rate : r.rates)
    out << ' ' << rate;
  out << ' ';
  writeTotals(out, r.totals);
  if (r.journal.seq > 0) out << ' ' << r.journal.seq << ' ' << r.journal.hash;
  out << '\n';
  return out.str();
}

std::string hex16(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// A block's closing line: the checksum of the previous block's and of its
// own text, so that blocks neither change nor move unseen.
std::string commitLine(const std::string &previous, const std::string &block) {
  // The first block chains from kFirstCommit, and each commit's 16 hex digits become the previous
  // value for the next block, so editing or swapping blocks breaks every commit from that point
  // on.
  return "commit " + hex16(checksum(previous + block)) + "\n";
}

const std::string kFirstCommit = hex16(0);

// A memory file of the first format: one checksum over the whole.
bool parseWhole(const std::string &text, FiscalMemory *memory) {
  // The last line is the checksum of everything before it.
  if (text.empty() || text.back() != '\n') return false;
  // Searching from the second-to-last byte skips the final line feed, so last is the line feed
  // that ends the body.
  const std::size_t last = text.rfind('\n', text.size() - 2);
  if (last == std::string::npos) return false;
  // Resealing the body must reproduce the whole text byte for byte, which checks both the checksum
  // and the line's form.
  if (sealMemory(text.substr(0, last + 1)) != text) return false;

  FiscalMemory m;
  // parseLine appends header lines, so the list starts empty whatever the default holds.
  m.header.clear();
  std::istringstream lines(text.substr(0, last + 1));
  std::string line;
  if (!std::getline(lines, line) || line != kMagic) return false;
  std::set<std::string> seen;
  while (std::getline(lines, line))
    if (!parseLine(line, &m, &seen)) return false;
  for (std::size_t i = 0; i < kRequiredKeys; ++i)
    if (seen.count(kSingleKeys[i]) == 0) return false;
  if (!possibleMemory(m)) return false;
  *memory = m;
  return true;
}

// One block of the appended format: its state replaces the memory's, its
// records are added.
bool applyBlock(const std::string &block, FiscalMemory *m) {
  // Each block starts from a fresh memory, so an optional item that a block leaves out takes its
  // default rather than the previous block's value.
  FiscalMemory state;
  state.header.clear();
  std::istringstream lines(block);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(lines, line))
    if (!parseLine(line, &state, &seen)) return false;
  for (std::size_t i = 0; i < kRequiredKeys; ++i)
    if (seen.count(kSingleKeys[i]) == 0) return false;
  // The records accumulate across blocks, while everything else comes from this block alone.
  std::vector<DailyRecord> records = std::move(m->records);
  records.insert(records.end(), state.records.begin(), state.records.end());
  state.records = std::move(records);
  *m = std::move(state);
  return true;
}

} // namespace

std::string serializeMemory(const FiscalMemory &m) {
  std::string block = stateLines(m);
  for (const DailyRecord &r : m.records)
    block += recordLine(r);
  // A whole memory is written as one block of the appended format, even when it was read from the
  // first format.
  return std::string(kAppendedMagic) + "\n" + block + commitLine(kFirstCommit, block);
}

std::string sealMemory(const std::string &body) {
  char sum[40];
  std::snprintf(sum, sizeof sum, "checksum %016" PRIx64 "\n", checksum(body));
  return body + sum;
}

bool parseMemory(const std::string &text, FiscalMemory *memory, MemoryTail *tail) {
  MemoryTail read;
  // The first line chooses the format; a text without a line feed is compared as a whole.
  const std::string first = text.substr(0, text.find('\n'));
  if (first == kMagic) {
    if (!parseWhole(text, memory)) return false;
    read.committedBytes = text.size();
    read.whole = true;
    if (tail != nullptr) *tail = read;
    return true;
  }
  if (first != kAppendedMagic) return false;
  FiscalMemory m;
  std::size_t at = first.size() + 1, blockStart = at;
  std::string previous = kFirstCommit;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // A last line without its line feed is left out, so committedBytes stops before it.
    if (end == std::string::npos) break; // a torn last line
    // Any other line belongs to the current block; it is parsed only when the block's commit line
    // is reached.
    if (text.compare(at, 7, "commit ") != 0) {
      at = end + 1;
      continue;
    }
    const std::string block = text.substr(blockStart, at - blockStart);
    const std::string commit = text.substr(at, end + 1 - at);
    if (commit != commitLine(previous, block) || !applyBlock(block, &m)) {
      // A block that fails is a torn tail only when nothing was committed
      // after it; else the file is damaged.
      if (text.find("\ncommit ", end) != std::string::npos) return false;
      break;
    }
    // Only the 16 hex digits after "commit " carry on to the next block's check.
    previous = commit.substr(7, 16);
    ++read.blocks;
    at = blockStart = end + 1;
    read.committedBytes = at;
  }
  // At least one block must be committed, and the combined memory must be possible.
  if (read.blocks == 0 || !possibleMemory(m)) return false;
  read.lastCommit = previous;
  *memory = std::move(m);
  if (tail != nullptr) *tail = read;
  return true;
}

std::string appendedBlock(const FiscalMemory &m, std::size_t keptRecords,
                          const std::string &previousCommit, std::string *commit) {
  // The block restates the whole state but adds only the records from keptRecords on, the earlier
  // ones being already in the file.
  std::string block = stateLines(m);
  for (std::size_t i = keptRecords; i < m.records.size(); ++i)
    block += recordLine(m.records[i]);
  const std::string line = commitLine(previousCommit, block);
  *commit = line.substr(7, 16);
  return block + line;
}

std::string memoryState(const FiscalMemory &m) {
  return stateLines(m);
}

std::int32_t loadMemory(const std::string &path, FiscalMemory *memory, std::string *why,
                        MemoryTail *tail) {
  std::string text;
  const platform::ReadResult read =
      platform::readRegularFile(path, kMaxMemoryBytes, &text);
  // A missing file is no error: the caller's memory is left as it was.
  if (read == platform::ReadResult::Missing) {
    if (tail != nullptr) *tail = MemoryTail{0, 0, {}, true};
    return kOk;
  }
  if (read != platform::ReadResult::Read) {
    if (why != nullptr) *why = platform::describeReadResult(read);
    return kStateFileDamaged;
  }
  if (!parseMemory(text, memory, tail)) {
    if (why != nullptr) *why = "not an intact fiscal memory file; it is left as it is";
    return kStateFileDamaged;
  }
  return kOk;
}

std::int32_t saveMemory(const std::string &path, const std::string &text) {
  // The text is written to a side file, flushed, synced and closed before it takes the path's
  // name, so the path holds either its old text or the whole new one.
  const std::string aside = path + ".new";
  std::FILE *file = std::fopen(aside.c_str(), "wb");
  if (file == nullptr) return kStateFileWrite;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Each later step still runs after a failure, because the call comes before && ok; this way the
  // file is still closed.
  ok = std::fflush(file) == 0 && ok;
#ifdef _WIN32
  ok = _commit(_fileno(file)) == 0 && ok;
#else
  ok = fsync(fileno(file)) == 0 && ok;
#endif
  ok = std::fclose(file) == 0 && ok;
#ifdef _WIN32
  ok = ok && MoveFileExA(aside.c_str(), path.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  ok = ok && std::rename(aside.c_str(), path.c_str()) == 0;
#endif
  // On any failure the side file is removed and the file at path is left as it was.
  if (!ok) std::remove(aside.c_str());
  return ok ? kOk : kStateFileWrite;
}

} // namespace talmer
