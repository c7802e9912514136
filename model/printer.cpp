// The printer model: the table of requests, the dispatch of a request to its
// handler, the paper and cover faults, the clock and saving fiscal memory.
#include "model/printer.h"

#include "model/printer_model.h"
#include "model/status_codes.h"
#include "platform/platform.h"

#include <cstdio>

namespace talmer {
namespace {

struct Request {
  std::string_view name;
  Model::Handler handler;
  bool prints; ///< refused while the paper is out or the cover open
};

constexpr Request kRequests[] = {
    {"trinit", &Model::trinit, true},
    {"trline", &Model::trline, true},
    {"trend", &Model::trend, true},
    {"trdiscntbill", &Model::trdiscntbill, true},
    {"trpaymentcurr", &Model::trpaymentcurr, true},
    {"trpayment", &Model::trpayment, true},
    {"trftrend", &Model::trftrend, true},
    {"trpackinit", &Model::trpackinit, true},
    {"trpack", &Model::trpack, true},
    {"trfvinit", &Model::trfvinit, true},
    {"formstart", &Model::formstart, true},
    {"formline", &Model::formline, true},
    {"formend", &Model::formend, true},
    {"ftrcfg", &Model::ftrcfg, false},
    {"ftrinfoset", &Model::ftrinfoset, false},
    {"hdrset", &Model::hdrset, false},
    {"dailyrep", &Model::dailyrep, true},
    {"periodicrepbydates", &Model::periodicrepbydates, true},
    {"vatset", &Model::vatset, true},
    {"rtcset", &Model::rtcset, false},
    {"papfeed", &Model::papfeed, true},
    {"prncancel", &Model::prncancel, false},
    {"rtcget", &Model::rtcget, false},
    {"vatget", &Model::vatget, false},
};

const Request *findRequest(std::string_view name) {
  for (const Request &r : kRequests)
    if (r.name == name) return &r;
  return nullptr;
}

constexpr std::pair<Open, const char *> kOpenKinds[] = {
    {Open::Nothing, ""},        {Open::Receipt, "receipt"},
    {Open::Invoice, "invoice"}, {Open::Packaging, "packaging"},
    {Open::Form, "form"},       {Open::Footer, "footer"},
};

const char *kindOf(Open open) {
  for (const auto &[value, name] : kOpenKinds)
    if (value == open) return name;
  return "";
}

Open openOf(const std::string &kind) {
  for (const auto &[value, name] : kOpenKinds)
    if (kind == name) return value;
  return Open::Nothing;
}

// Nominal times: the mechanism's start and each printed line.
constexpr std::uint32_t kRequestMs = 10;
constexpr std::uint32_t kLineMs = 25;

} // namespace

std::string formatDate(const Date &date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year % 10000,
                date.month % 100, date.day % 100);
  return text;
}

long long vatOf(long long gross, int rate) {
  if (rate <= 0 || rate >= kRateExempt) return 0;
  // Rounded half up: gross * rate / (100 + rate).
  return (gross * rate * 2 + (100 + rate)) / ((100 + rate) * 2);
}

std::string rateLabel(int rate) {
  if (rate == kRateExempt) return "zw.";
  if (rate == kRateInactive) return "-";
  return std::to_string(rate) + "%";
}

Model::Model(PrinterOptions options, const PrinterStatus &status, FiscalMemory memory,
             MemoryTail file, platform::FileLock *lock, Journal journal)
    : options_(std::move(options)), status_(status), memory_(std::move(memory)),
      file_(std::move(file)), lock_(lock), journal_(std::move(journal)) {
  rememberKept();
  for (const DailyRecord &record : memory_.records)
    recordsTotal_ += record.totals;
  // A memory of the first format doesn't say when its open day began: the
  // day it is taken over (the printer's date now) stands for it, and is
  // kept with the first write.
  const Date today = now().date;
  if (memory_.dayOpened.empty() &&
      (memory_.day.receipts > 0 || memory_.day.invoices > 0) && isRealDate(today))
    memory_.dayOpened = formatDate(today);
  // Left open when the printer was switched off; powerUp() closes it, as a
  // document whose lines were on the paper only.
  open_ = openOf(memory_.open);
  if (open_ != Open::Nothing && open_ != Open::Footer)
    openDocument(kindOf(open_), open_ == Open::Receipt || open_ == Open::Invoice);
  // Said at once, so that nobody waits for a roll that never grows.
  if (!options_.paperPath.empty() && !canAppendToRoll(options_.paperPath)) warnRoll();
}

void Model::warnRoll() {
  if (rollWarned_ || !options_.warn) return;
  rollWarned_ = true;
  options_.warn(options_.paperOrigin + " " + options_.paperPath +
                ": cannot be written; the paper roll is not kept");
}

Model::~Model() {
  platform::unlockFile(lock_);
}

Outcome Model::execute(const Command &command) {
  Outcome outcome;
  const Request *request = findRequest(command.name);
  std::int32_t code = kUnknownCommand;
  Printout paper;
  documentCloses_ = documentOwn_ = false;
  if (request != nullptr) {
    code = request->prints ? status_.printingRefusal() : kOk;
    if (code == kOk)
      code = (this->*request->handler)(Params(command.params), outcome, paper);
  }
  memory_.open = kindOf(open_);
  // A printout that closes is a document: a receipt's from its opening to
  // its end, a report's or a feed's on its own.
  bool closes = false;
  if (code == kOk && documentOpen_) {
    document_.lines.insert(document_.lines.end(), paper.lines().begin(),
                           paper.lines().end());
    closes = documentCloses_;
  } else if (code == kOk && !paper.empty()) {
    if (!documentOwn_) standaloneDocument("other");
    document_.lines = paper.lines();
    closes = true;
  }
  // A refused request changes nothing and prints nothing. The journal
  // first, the fiscal memory second, then the paper: a kill in between
  // leaves a number kept but not printed, never one printed that the memory
  // doesn't know, nor one the memory counts that the journal doesn't hold.
  std::string entry;
  if (closes) documentOpen_ = false;
  if (code == kOk && closes && !journalDocument(&entry)) {
    code = kStateFileWrite;
    restoreMemory();
  }
  if (code == kOk && !keepMemory()) {
    code = kStateFileWrite;
    if (closes) {
      journal_.takeBackLast();
      memory_.journal = journal_.head();
    }
  }
  if (code != kOk) {
    outcome = Outcome{};
    outcome.status = code;
    outcome.fields.push_back({"cm", command.name});
    outcome.nominalMs = kRequestMs;
    return outcome;
  }
  if (canPrint()) print(paper);
  if (!entry.empty() && options_.onDocument) options_.onDocument(entry);
  outcome.nominalMs =
      kRequestMs + kLineMs * static_cast<std::uint32_t>(paper.lines().size());
  return outcome;
}

// Blocks appended before the file is written whole again, smaller.
constexpr std::size_t kBlocksBeforeRewrite = 4096;

OpenDocument Model::beingPrinted() const {
  if (open_ == Open::Nothing) return {};
  return {kindOf(open_), documentOpen_ ? document_.lines : PrintoutLines()};
}

void Model::powerUp() {
  // Cancelled as "prncancel" cancels it, a cancelled document in the
  // journal; not kept, the next switching on cancels it again.
  if (open_ != Open::Nothing) execute(Command{"prncancel", {}});
}

std::int32_t Model::renew() {
  // The memory first, with no journal head: a memory that counts no
  // document never reads the journal's old entries, which go next.
  FiscalMemory fresh;
  std::swap(memory_, fresh);
  file_.whole = true; // its records go: the file is written anew
  if (!keepMemory()) {
    std::swap(memory_, fresh);
    return kStateFileWrite;
  }
  Journal journal;
  std::string why;
  if (journal.open(options_.statePath.empty() ? std::string()
                                              : journalPath(options_.statePath),
                   JournalHead{}, &why) == kOk)
    journal_ = std::move(journal);
  recordsTotal_ = Totals{};
  open_ = Open::Nothing;
  documentOpen_ = false;
  sale_ = Sale{};
  packaging_ = Packaging{};
  form_ = OpenForm{};
  return kOk;
}

bool Model::keepMemory() {
  if (options_.statePath.empty()) return true;
  const std::string state = memoryState(memory_);
  if (state == keptState_ && memory_.records.size() == keptRecords_) return true;
  bool kept = false;
  if (file_.whole || file_.blocks >= kBlocksBeforeRewrite) {
    // Written aside and renamed over the file: the old memory or the new.
    const std::string text = serializeMemory(memory_);
    kept = saveMemory(options_.statePath, text) == kOk;
    if (kept)
      file_ = MemoryTail{text.size(), 1, text.substr(text.size() - 17, 16), false};
  } else {
    // Appended in one write: a kill leaves at worst a torn block, which
    // was never committed and is cut off at the next opening.
    std::string commit;
    const std::string block =
        appendedBlock(memory_, keptRecords_, file_.lastCommit, &commit);
    kept = platform::appendDurably(options_.statePath, block);
    if (kept) {
      file_.committedBytes += block.size();
      ++file_.blocks;
      file_.lastCommit = commit;
    } else if (!platform::truncateFile(options_.statePath, file_.committedBytes)) {
      file_.whole = true; // nothing more is appended after what may be torn
    }
  }
  if (!kept) {
    // Not kept: the memory goes back to what the file holds, and what the
    // request printed is not printed.
    restoreMemory();
    if (!memoryFailed_ && options_.memoryFault)
      options_.memoryFault(options_.stateOrigin + " " + options_.statePath +
                           ": cannot be written; the fiscal requests are refused "
                           "(0x10014) until it can");
    memoryFailed_ = true;
    return false;
  }
  rememberKept();
  if (memoryFailed_ && options_.memoryFault) options_.memoryFault(std::string());
  memoryFailed_ = false;
  return true;
}

void Model::rememberKept() {
  std::vector<DailyRecord> records = std::move(memory_.records);
  kept_ = memory_;
  memory_.records = std::move(records);
  keptState_ = memoryState(kept_);
  keptRecords_ = memory_.records.size();
}

void Model::restoreMemory() {
  if (options_.statePath.empty()) return;
  std::vector<DailyRecord> records = std::move(memory_.records);
  if (records.size() > keptRecords_) {
    for (std::size_t i = keptRecords_; i < records.size(); ++i) {
      Totals &sum = recordsTotal_;
      const Totals &t = records[i].totals;
      for (int r = 0; r < kRateCount; ++r) {
        sum.gross[r] -= t.gross[r];
        sum.vat[r] -= t.vat[r];
      }
      sum.receipts -= t.receipts;
      sum.invoices -= t.invoices;
      sum.cancelled -= t.cancelled;
    }
    records.resize(keptRecords_);
  }
  memory_ = kept_;
  memory_.records = std::move(records);
  open_ = openOf(memory_.open);
}

void Model::openDocument(const char *kind, bool sells) {
  document_ = Document{};
  document_.kind = kind;
  document_.sells = sells;
  documentOpen_ = true;
}

void Model::standaloneDocument(const char *kind, long number) {
  document_ = Document{};
  document_.kind = kind;
  if (number > 0) document_.number = std::to_string(number);
  documentOwn_ = true;
}

bool Model::journalDocument(std::string *entry) {
  document_.seq = journal_.head().seq + 1;
  document_.time = stamp();
  if (!journal_.append(documentJson(document_), entry)) return false;
  memory_.journal = journal_.head();
  return true;
}

void Model::print(const Printout &paper) {
  if (paper.empty()) return;
  if (!appendToRoll(options_.paperPath, paper)) warnRoll();
  if (options_.onPrintout) options_.onPrintout(paper.lines());
}

ClockTime Model::now() const {
  const std::tm local = platform::localTimeNow();
  const Date today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  const long long seconds = daysFromDate(today) * 86400 + local.tm_hour * 3600 +
                            local.tm_min * 60 + local.tm_sec + memory_.clockOffset;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  return {dateFromDays(days), static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60)};
}

std::string Model::stamp() const {
  const ClockTime t = now();
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d", t.hour % 100, t.minute % 100);
  return formatDate(t.date) + text;
}

void Model::printHeader(Printout &paper) const {
  for (const std::string &line : memory_.header)
    paper.marked(line);
}

void Model::printTitle(Printout &paper, const std::string &title) const {
  printHeader(paper);
  paper.rule();
  paper.centred(title);
  paper.rule();
}

void Model::printFooter(Printout &paper) const {
  for (const std::string &line : memory_.footer)
    if (!line.empty()) paper.marked(line);
  if (!memory_.barcode.empty()) {
    // Bars drawn from the digits: "|" and a thin or wide gap.
    std::string bars = "||";
    for (char digit : memory_.barcode)
      bars += (digit - '0') % 2 == 0 ? "| " : "||";
    bars += "||";
    paper.centred(bars);
    paper.centred(memory_.barcode);
  }
}

void Model::printClosing(std::string_view left, bool footer, Printout &paper) {
  paper.leftRight(left, stamp());
  if (!footer) {
    open_ = Open::Footer; // "trftrend" prints it
    return;
  }
  printFooter(paper);
  paper.blank();
}

bool Printer::knowsRequest(std::string_view name) {
  return findRequest(name) != nullptr;
}

std::unique_ptr<Printer> Printer::open(const PrinterOptions &options,
                                       const PrinterStatus &status,
                                       std::int32_t *error) {
  FiscalMemory memory;
  MemoryTail file{0, 0, {}, true};
  platform::FileLock *lock = nullptr;
  if (!options.statePath.empty()) {
    std::string why;
    // What isn't a memory file is refused before a lock file is made beside it.
    if (loadMemory(options.statePath, &memory, &why) != kOk) {
      if (options.warn)
        options.warn(options.stateOrigin + " " + options.statePath + ": " + why);
      *error = kStateFileDamaged;
      return nullptr;
    }
    // One printer, one program: the memory file is this printer's while it
    // is on, so that no other can write over it. It is read again under the
    // lock, as its holder may have changed it meanwhile.
    switch (platform::lockFile(options.statePath + ".lock", &lock)) {
    case platform::LockResult::Locked:
      break;
    case platform::LockResult::Busy:
      *error = kPrinterBusy;
      return nullptr;
    case platform::LockResult::Failed:
      if (options.warn)
        options.warn(options.stateOrigin + " " + options.statePath +
                     ": its lock file cannot be made");
      *error = kStateFileDamaged;
      return nullptr;
    }
    const std::int32_t loaded = loadMemory(options.statePath, &memory, &why, &file);
    if (loaded != kOk) {
      if (options.warn)
        options.warn(options.stateOrigin + " " + options.statePath + ": " + why);
      platform::unlockFile(lock);
      *error = loaded;
      return nullptr;
    }
    // A block torn by a kill was never committed: cut off before any other
    // is appended after it. When it can't be, the file is written whole.
    if (!file.whole && !platform::truncateFile(options.statePath, file.committedBytes))
      file.whole = true;
  }
  Journal journal;
  std::string why;
  const std::int32_t opened = journal.open(
      options.statePath.empty() ? std::string() : journalPath(options.statePath),
      memory.journal, &why);
  if (opened != kOk) {
    if (options.warn) options.warn(options.stateOrigin + " " + why);
    platform::unlockFile(lock);
    *error = opened;
    return nullptr;
  }
  *error = kOk;
  auto printer = std::make_unique<Model>(options, status, std::move(memory),
                                         std::move(file), lock, std::move(journal));
  printer->powerUp();
  return printer;
}

} // namespace talmer
