/*
 * Keeps what the panel shows of the simulated printer: the roll of printed lines, the last calls
 * and their answers, the documents, the cable and program flags and any memory fault, all under
 * mutex_. The engine's observer feeds it through printed(), changed() and documented(), which run
 * under the engine's lock and only store and flag. A thread of its own, publishStates(), turns
 * each flagged change into one "state" event, built outside that lock. cable_ wakes waitPlugged()
 * and dirty_ wakes the publisher. Both are woken on destruction, which clears the observer first
 * and joins the thread last.
 */
#include "talmer_printer/printer_host.h"

#include "model/fiscal_memory.h"
#include "model/status_codes.h"
#include "platform/cp1250.h"
#include "talmer_printer/documents_api.h"

#include <algorithm>
#include <cstdio>

namespace talmer::printer {
namespace {

// calls_ holds at most this many recent calls; the oldest are dropped from the front, and
// answered() then ignores their numbers.
constexpr std::size_t kCallsKept = 200;

// Indexed by rate position in totalsOf, so it needs an entry for each of the kRateCount rates.
const char *const kRateLetters[] = {"A", "B", "C", "D", "E", "F", "G"};

// The exempt marker becomes "zw.", an inactive rate becomes null, and any other value is passed
// through as a number.
nlohmann::json rateOf(int rate) {
  if (rate == kRateExempt) return "zw.";
  if (rate == kRateInactive) return nullptr;
  return rate;
}

// Builds one object per rate (letter, rate, gross and vat at that index), plus the receipt,
// invoice and cancelled counts.
nlohmann::json totalsOf(const Totals &totals,
                        const std::array<int, kRateCount> &rates) {
  nlohmann::json byRate = nlohmann::json::array();
  for (int r = 0; r < kRateCount; ++r)
    byRate.push_back({{"letter", kRateLetters[r]},
                      {"rate", rateOf(rates[r])},
                      {"gross", totals.gross[r]},
                      {"vat", totals.vat[r]}});
  return {{"receipts", totals.receipts},
          {"invoices", totals.invoices},
          {"cancelled", totals.cancelled},
          {"rates", byRate}};
}

} // namespace

// Compact output with non-ASCII kept as is; invalid UTF-8 is replaced rather than thrown on, so a
// stray cp1250 byte can't break an event.
std::string jsonText(const nlohmann::json &json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Returns the first matching directive, in the order of the chain below, or an empty string when
// none applies; a script with both handleFail and descriptions reports only "handle fail".
std::string notThePrinters(const Script &script) {
  // A request is made and posted in the program's own library, before
  // anything reaches the printer: its creation and post rules are the
  // library's.
  auto madeByTheLibrary = [&](RequestRule::Kind kind) {
    return std::any_of(script.requests.begin(), script.requests.end(),
                       [&](const RequestRule &rule) { return rule.kind == kind; });
  };
  const char *directive = script.handleFail                            ? "handle fail"
                          : !script.descriptions.empty()               ? "describe"
                          : script.eventNone                           ? "event none"
                          : script.usbDevices || script.usbDevicesFail ? "usb-devices"
                          : madeByTheLibrary(RequestRule::Kind::CreateFail)
                              ? "create fail"
                          : madeByTheLibrary(RequestRule::Kind::PostFail) ? "post fail"
                                                                          : nullptr;
  if (directive == nullptr) return std::string();
  return std::string(directive) +
         " belongs to the program's own script (TALMER_SIM_SCRIPT), not to the printer";
}

void say(const std::string &text) {
  std::fprintf(stderr, "talmer_printer: %s\n", text.c_str());
  std::fflush(stderr);
}

PrinterHost::PrinterHost(std::shared_ptr<Engine> engine, std::shared_ptr<Clock> clock,
                         Options options, EventHub &events,
                         const std::string &rollSoFar)
    : engine_(std::move(engine)), clock_(std::move(clock)),
      options_(std::move(options)), events_(events) {
  // Each line counts one byte more for its newline, even a last one without it: "a\nb" gives lines
  // "a" and "b" and 4 bytes, "a\n" gives "a" and 2 bytes, and an empty roll adds nothing.
  std::size_t start = 0;
  while (start < rollSoFar.size()) {
    std::size_t end = rollSoFar.find('\n', start);
    if (end == std::string::npos) end = rollSoFar.size();
    roll_.push_back(rollSoFar.substr(start, end - start));
    rollBytes_ += end - start + 1;
    start = end + 1;
  }
  // Loaded before the observer is set, so a document told afterwards is appended to the loaded
  // list instead of being overwritten by it.
  reloadDocuments();
  engine_->setObserver({[this](const PrintoutLines &lines) { printed(lines); },
                        [this](StatusPair) { changed(); },
                        [this](const std::string &entry) { documented(entry); }});
  // Started last, once every field the publisher reads is set.
  publisher_ = std::thread([this] { publishStates(); });
}

PrinterHost::~PrinterHost() {
  // Cleared first so the engine calls nothing here while the members go away.
  engine_->setObserver({});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  dirty_.notify_all();
  cable_.notify_all();
  publisher_.join();
}

bool PrinterHost::plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

void PrinterHost::setPlugged(bool plugged) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    plugged_ = plugged;
  }
  cable_.notify_all();
  changed();
}

// done() runs under mutex_; wake() only notifies so a waiter checks done() again. The result is
// true only when plugged and not stopping.
bool PrinterHost::waitPlugged(const std::function<bool()> &done) {
  std::unique_lock<std::mutex> lock(mutex_);
  cable_.wait(lock, [&] { return plugged_ || stopping_ || done(); });
  return plugged_ && !stopping_;
}

void PrinterHost::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  cable_.notify_all();
}

void PrinterHost::connected(const std::string &program) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    program_ = program;
  }
  changed();
}

// False when no ender has been set.
bool PrinterHost::endProgram() {
  std::function<bool()> ender;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ender = programEnder_;
  }
  // Called without the lock: the link tells disconnected() as it ends it.
  return ender && ender();
}

void PrinterHost::setProgramEnder(std::function<bool()> ender) {
  std::lock_guard<std::mutex> lock(mutex_);
  programEnder_ = std::move(ender);
}

void PrinterHost::disconnected() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    program_.clear();
  }
  changed();
}

// Numbers start at 1 and keep growing; the call is stored with no code until answered() gives it
// one.
std::uint64_t PrinterHost::called(const std::string &call) {
  Call made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made = {++callsMade_, call, std::nullopt};
    calls_.push_back(made);
    if (calls_.size() > kCallsKept) calls_.pop_front();
  }
  // Made into an event only for a panel that watches: calls come fast.
  if (events_.watched()) events_.publish("call", jsonText(callJson(made)));
  return made.number;
}

// A number no longer among the kept calls is ignored, and no event is sent.
void PrinterHost::answered(std::uint64_t call, std::int32_t code) {
  Call done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(calls_.begin(), calls_.end(),
                              [&](const Call &c) { return c.number == call; });
    if (found == calls_.end()) return;
    found->code = code;
    done = *found;
  }
  if (events_.watched()) events_.publish("answer", jsonText(callJson(done)));
}

// A call still pending gets null for both code and description; an unknown code gets a null
// description.
nlohmann::json PrinterHost::callJson(const Call &call) {
  nlohmann::json json{{"id", call.number}, {"call", call.text}};
  if (!call.code) {
    json["code"] = nullptr;
    json["description"] = nullptr;
    return json;
  }
  json["code"] = *call.code;
  const char *text = describeStatus(*call.code);
  json["description"] =
      text != nullptr ? nlohmann::json(cp1250::toUtf8(text)) : nlohmann::json(nullptr);
  return json;
}

// The same reason twice is a no-op; an empty reason means the fault has cleared.
void PrinterHost::memoryFault(const std::string &why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (why == memoryFault_) return;
    memoryFault_ = why;
  }
  say(why.empty() ? "the fiscal memory is written again" : why);
  changed();
}

void PrinterHost::setAddresses(std::string link, std::string panel) {
  std::lock_guard<std::mutex> lock(mutex_);
  linkAddress_ = std::move(link);
  panelAddress_ = std::move(panel);
}

// Called under the engine's lock: it keeps the lines and tells, no more.
void PrinterHost::printed(const PrintoutLines &lines) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &line : lines) {
      roll_.push_back(line);
      rollBytes_ += line.size() + 1;
    }
    // Whole lines are dropped from the oldest end until the byte count is within kRollBytes, each
    // counted with its newline.
    while (rollBytes_ > kRollBytes && !roll_.empty()) {
      rollBytes_ -= roll_.front().size() + 1;
      roll_.pop_front();
    }
  }
  // Lines always reach the roll; they become an event only when watched.
  if (events_.watched())
    events_.publish("printout", jsonText(nlohmann::json{{"lines", lines}}));
  changed();
}

void PrinterHost::reloadDocuments() {
  std::vector<nlohmann::json> documents;
  // Parsed with exceptions off, so an unreadable entry becomes a discarded value instead of
  // throwing.
  for (const std::string &entry : engine_->documents())
    documents.push_back(nlohmann::json::parse(entry, nullptr, false));
  std::lock_guard<std::mutex> lock(mutex_);
  documents_ = std::move(documents);
}

// Called under the engine's lock, as printed().
void PrinterHost::documented(const std::string &entry) {
  // Unlike calls and printouts, a document is published whether or not a panel watches.
  nlohmann::json document = nlohmann::json::parse(entry, nullptr, false);
  const std::string summary = jsonText(documentSummary(document));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.push_back(std::move(document));
  }
  events_.publish("document", summary);
}

// Only raises a flag, so many changes before the publisher wakes become one state event.
void PrinterHost::changed() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_ = true;
  }
  dirty_.notify_all();
}

// The state is made on a thread of its own, outside the engine's lock, and
// what changes quickly is told once; only while a panel watches (a panel
// that opens asks for the state itself).
void PrinterHost::publishStates() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    dirty_.wait(lock, [&] { return changed_ || stopping_; });
    if (stopping_) return;
    changed_ = false;
    // Unlocked while the state is built, because state() locks mutex_ itself and std::mutex isn't
    // recursive.
    lock.unlock();
    if (events_.watched()) events_.publish("state", jsonText(state()));
    lock.lock();
  }
}

nlohmann::json PrinterHost::state() {
  // The engine's snapshot is taken before mutex_ is locked below, so this method never holds both
  // locks at once.
  const EngineSnapshot snap = engine_->snapshot();
  const FiscalMemory &memory = *snap.memory;
  nlohmann::json records = nlohmann::json::array();
  for (const DailyRecord &record : memory.records) {
    nlohmann::json entry = totalsOf(record.totals, record.rates);
    entry["number"] = record.number;
    entry["date"] = record.date;
    records.push_back(entry);
  }
  nlohmann::json header = nlohmann::json::array();
  for (const std::string &line : memory.header)
    header.push_back(cp1250::toUtf8(line));
  const nlohmann::json document =
      snap.open.kind.empty()
          ? nlohmann::json(nullptr)
          : nlohmann::json{{"kind", snap.open.kind}, {"lines", snap.open.lines}};
  // Held for the calls, flags, addresses and fault read from here to the end.
  std::lock_guard<std::mutex> lock(mutex_);
  nlohmann::json calls = nlohmann::json::array();
  for (const Call &call : calls_)
    calls.push_back(callJson(call));
  return {
      {"paper", snap.paperOut ? "out" : "in"},
      {"cover", snap.coverOpen ? "open" : "closed"},
      {"link", plugged_ ? "plugged" : "unplugged"},
      {"connected", connected_},
      {"program", connected_ ? nlohmann::json(program_) : nlohmann::json(nullptr)},
      {"status", {{"global", snap.status.global}, {"printer", snap.status.printer}}},
      {"receiptNumber", memory.receiptNumber},
      {"reportNumber", memory.reportNumber},
      {"day", totalsOf(memory.day, memory.rates)},
      {"records", records},
      {"header", header},
      {"calls", calls},
      {"open", document},
      {"clock", snap.clock},
      {"faults", memoryFault_.empty() ? nlohmann::json::array()
                                      : nlohmann::json::array({memoryFault_})},
      {"listen", linkAddress_},
      {"panel", panelAddress_},
      {"serial", options_.serial},
      {"usb", options_.usb},
      {"timescale", options_.timescale}};
}

// Each line is followed by a newline, so the reserved rollBytes_ is exactly the text's length.
std::string PrinterHost::roll() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  text.reserve(rollBytes_);
  for (const std::string &line : roll_) {
    text += line;
    text += '\n';
  }
  return text;
}

} // namespace talmer::printer
