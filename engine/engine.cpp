/*
 * Simulates the printer behind the library: an Engine holds a shared State with one lock, the
 * printer, its status, the scripts and a schedule of timed changes, and a worker thread that runs
 * queued requests and applies timed changes when they fall due. At most one LocalSession, the
 * connected program, exists at a time; it passes each library call to its RequestTable under the
 * engine's lock. Where its script sets an entry, that entry wins over the printer's own script for
 * request creation, status answers, modem behaviour and response counts. Engine methods change the
 * status, scripts and clock from outside under the same lock, and wake the worker when it may have
 * new work. Each status change goes to the session's listener and to the observer.
 */
#include "engine/engine.h"

#include "connection/talmer.h"
#include "engine/modem.h"
#include "engine/request_table.h"
#include "model/printer_status.h"
#include "model/status_codes.h"
#include "model/text_checks.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace talmer {
namespace {

/// A timed change waiting for its time; session 0 is the printer's own.
struct Scheduled {
  TimedChange change;
  // The runs still to come, counting this one; processDue puts the item back while any remain.
  std::uint32_t remaining = 1;
  // A session's changes carry its tag, which is counted from 1, so it can't clash with 0.
  std::uint64_t session = 0;
};

/// The timed changes that a pass of the worker applies at most before it
/// lets the callers at the lock again.
constexpr int kChangesPerPass = 256;

class LocalSession;

} // namespace

// Shared by the Engine and its sessions; the worker and the callbacks reach it through a raw
// pointer.
struct Engine::State {
  EngineConfig config;
  // Declared after config, so it binds to the clock that config already holds.
  Clock &clock;
  std::mutex mutex;
  std::condition_variable wake;     ///< the worker: work or time has come
  std::condition_variable executed; ///< callers: the worker caught up
  PrinterStatus status;
  std::unique_ptr<Printer> printer;
  /// The memory as the last snapshot showed it, shared with the snapshots.
  std::shared_ptr<const FiscalMemory> shownMemory =
      std::make_shared<const FiscalMemory>();
  std::shared_ptr<const Script> script; ///< the printer's own, merged
  // Keyed by due time in the clock's milliseconds; a multimap keeps changes due at the same time
  // in the order they were added.
  std::multimap<std::uint64_t, Scheduled> schedule;
  EngineObserver observer;
  // Cleared by LocalSession::close, so that a closed session gets no further calls.
  LocalSession *session = nullptr; ///< the connected program's
  std::uint64_t sessions = 0;
  std::uint64_t lastDue = 0;
  // Set by stop(); the worker loop and most calls check it.
  bool stopping = false;
  std::thread worker;
  // The id that stop() hands back to unsubscribe.
  std::uint64_t subscription = 0;

  explicit State(EngineConfig c) : config(std::move(c)), clock(*config.clock) {}

  void run();
  void scheduleChanges(const Script &from, std::uint64_t origin,
                       std::uint64_t sessionTag);
  /// Applies every change due by upTo; false when it stopped for a breath.
  bool processDue(std::uint64_t upTo, int limit);
  void apply(const TimedChange &change);
  void statusChanged();
  /// The printer's own script gone, and its timed changes.
  void dropScript();
  /// Paper in, cover closed, the printer's own status, no script of its own.
  void switchedOn();
};

namespace {

class LocalSession final : public Session {
public:
  // The table shares the clock and the executed condition, so its waits wake when the worker
  // finishes a request.
  LocalSession(std::shared_ptr<Engine::State> state,
               std::shared_ptr<const Script> script, StatusListener listener,
               std::uint64_t tag)
      : state_(std::move(state)), requests_(state_->clock, state_->executed),
        modem_(state_->clock, state_->clock.now()), script_(std::move(script)),
        listener_(std::move(listener)), tag_(tag) {}

  // Closing here frees the printer for the next program when a session is dropped.
  ~LocalSession() override { close(); }

  RequestId create(const std::string &name,
                   const std::optional<std::string> &paramList) override {
    return createMade(name, paramList, 0);
  }

  RequestId createMade(const std::string &name,
                       const std::optional<std::string> &paramList,
                       std::uint32_t ordinal) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // After a close or stop, creation gives id 0, and lastError() then reports kWrongState.
    if (closed_ || state_->stopping) {
      lastError_ = kWrongState;
      return 0;
    }
    // The printer's own script first, then the session's.
    std::vector<const Script *> scripts{state_->script.get()};
    if (script_) scripts.push_back(script_.get());
    return requests_.create(name, paramList, scripts, &lastError_, ordinal);
  }

  std::int32_t lastError() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return lastError_;
  }

  std::int32_t push(RequestId id, const std::string &key,
                    const std::string &value) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return requests_.push(id, key, value);
  }

  std::int32_t post(RequestId id, std::int32_t mode) override {
    std::int32_t code;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      code = state_->stopping ? kWrongState : requests_.post(id, mode);
    }
    // Only a request that was posted wakes the worker, and the lock is already released by then.
    if (code == kOk) state_->wake.notify_all();
    return code;
  }

  std::optional<std::int32_t> postRefusal(RequestId id) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return requests_.postRefusal(id);
  }

  std::int32_t wait(RequestId id, std::uint32_t ms) override {
    return waitHeld(id, ms, 0);
  }

  // A unique_lock, so the table can release it while it waits on executed.
  std::int32_t waitHeld(RequestId id, std::uint32_t ms, std::uint64_t heldMs) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.wait(lock, id, ms, heldMs);
  }

  std::int32_t status(RequestId id) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.status(lock, id);
  }

  std::int32_t responseValue(RequestId id, const std::string &field,
                             std::string *value) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.responseValue(lock, id, field, value);
  }

  std::int32_t responseValueCount(RequestId id) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.responseValueCount(lock, id);
  }

  std::int32_t popResponseValue(RequestId id, Field *field) override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.popResponseValue(lock, id, field);
  }

  void destroy(RequestId id) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    requests_.destroy(id);
  }

  std::int32_t responseCount() override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    std::optional<std::int32_t> scripted = state_->script->responseCount;
    // The session's scripted count, when it has one, replaces the printer's.
    if (script_ && script_->responseCount) scripted = script_->responseCount;
    return requests_.responseCount(lock, scripted);
  }

  RequestId nextResponse() override {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return requests_.nextResponse(lock);
  }

  std::int32_t printerStatus(StatusPair *pair) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (closed_) return kWrongState;
    // Applies the changes due by now first, so the answer matches the clock even when the worker
    // hasn't run yet.
    state_->processDue(state_->clock.now(), -1);
    // The query's own answer, else the script's for every query, else the
    // printer's pair.
    const std::uint32_t query = ++statusQueries_;
    const Script *scripts[] = {script_.get(), state_->script.get()};
    for (const Script *script : scripts) {
      if (script == nullptr) continue;
      auto answer = script->statusAnswers.find(query);
      if (answer == script->statusAnswers.end()) continue;
      if (answer->second.fail) return *answer->second.fail;
      *pair = answer->second.pair;
      return kOk;
    }
    // A statusFail applies to every query that has no answer of its own.
    for (const Script *script : scripts)
      if (script != nullptr && script->statusFail) return *script->statusFail;
    *pair = state_->status.reported();
    return kOk;
  }

  std::int32_t modemDial(const ModemSettings &modem) override {
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      // The checks run under the lock, but the dial time is slept without it, so the worker and
      // other calls go on meanwhile.
      const std::int32_t code = modem_.checkDial(modem, modemScript());
      if (code != kOk) return code;
    }
    state_->clock.sleep(Modem::kDialMs);
    std::lock_guard<std::mutex> lock(state_->mutex);
    modem_.dialled();
    return kOk;
  }

  std::int32_t modemStatus(const ModemSettings &modem) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return modem_.status(modem, modemScript());
  }

  // Repeated calls do nothing. Dropping the listener stops notifications, the printer becomes free
  // for another connect, and only this session's timed changes are removed; the printer's own
  // stay.
  void close() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (closed_) return;
    closed_ = true;
    requests_.close();
    listener_ = nullptr;
    if (state_->session == this) state_->session = nullptr;
    // Its timed changes end with it.
    for (auto it = state_->schedule.begin(); it != state_->schedule.end();)
      it = it->second.session == tag_ ? state_->schedule.erase(it) : std::next(it);
  }

  // Under the engine's lock.
  void statusChanged(std::uint32_t value) {
    // State::statusChanged calls this under the engine's lock.
    if (listener_) listener_(value);
  }
  RequestTable &requests() { return requests_; }
  const Script *script() const { return script_.get(); }
  std::uint64_t tag() const { return tag_; }

private:
  ModemScript modemScript() const {
    // The printer's script gives the defaults, and each field the session's script sets replaces
    // one of them.
    ModemScript modem{state_->script->modemDialFail, state_->script->modemStatus};
    if (script_ && script_->modemDialFail) modem.dialFail = script_->modemDialFail;
    if (script_ && !script_->modemStatus.empty()) modem.status = script_->modemStatus;
    return modem;
  }

  const std::shared_ptr<Engine::State> state_;
  RequestTable requests_;
  Modem modem_;
  const std::shared_ptr<const Script> script_;
  StatusListener listener_;
  const std::uint64_t tag_;
  std::int32_t lastError_ = kOk;
  std::uint32_t statusQueries_ = 0;
  bool closed_ = false;
};

/// "COM1,9600,8,N,1,H" taken apart.
std::vector<std::string> fieldsOf(const std::string &settings) {
  // Splits at every comma and keeps empty fields: "a,,b" gives "a", "" and "b"; an empty text
  // gives one empty field.
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = settings.find(',', start);
    fields.push_back(settings.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

} // namespace

// Compares fields 1 to 4, the speed and framing, and ignores the port name and the flow field:
// "COM1,9600,8,N,1,H" and "COM2,9600,8,N,1,N" match. Any other field count doesn't match.
bool sameLine(const std::string &a, const std::string &b) {
  const std::vector<std::string> x = fieldsOf(a), y = fieldsOf(b);
  if (x.size() != 6 || y.size() != 6) return false;
  for (std::size_t i = 1; i <= 4; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

// Returns nullopt when the port is accepted. Where the session's script sets openFail or
// usbDevices, its value replaces the printer's.
std::optional<std::int32_t> portRefusal(const EngineConfig &config,
                                        const Script &printerScript,
                                        const Script *sessionScript,
                                        const PortSettings &port) {
  std::optional<std::int32_t> openFail = printerScript.openFail;
  std::optional<std::string> usbListing = printerScript.usbDevices;
  if (sessionScript != nullptr && sessionScript->openFail)
    openFail = sessionScript->openFail;
  if (sessionScript != nullptr && sessionScript->usbDevices)
    usbListing = sessionScript->usbDevices;
  if (openFail) return openFail; // also 0: opening fails with that code
  if (port.type == FPD_DEVICE_SERIAL) {
    if (!validSerialSettings(port.comSettings)) return kBadSerialSettings;
    // A line of another speed or framing: the printer hears only noise.
    if (config.serialSettings && !sameLine(*config.serialSettings, port.comSettings))
      return kPrinterNotAnswering;
  } else if (port.type == FPD_DEVICE_USB) {
    // A scripted USB listing replaces the configured serials.
    const std::vector<std::string> serials =
        splitListing(usbListing ? *usbListing : config.usbSerials);
    if (std::find(serials.begin(), serials.end(), port.usbSerial) == serials.end())
      return kUsbDeviceNotFound;
  }
  return std::nullopt;
}

// ---- The worker ---------------------------------------------------------------

void Engine::State::run() {
  // The worker holds the lock except while it waits or yields.
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    // Queued requests come first; the table calls back with a time, and changes due by then are
    // applied with no limit, so they take effect while a request runs.
    if (session != nullptr && session->requests().hasQueued())
      session->requests().executeQueued(
          *printer, &lastDue, [this](std::uint64_t at) { processDue(at, -1); });
    if (!processDue(clock.now(), kChangesPerPass)) {
      // A flood of changes: let the callers in before the rest.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
      continue;
    }
    // Loops again without waiting when it is stopping or more requests are queued.
    if (stopping || (session != nullptr && session->requests().hasQueued())) continue;
    // With nothing scheduled, only a notify wakes it; otherwise it also wakes at the earliest due
    // time.
    if (schedule.empty())
      wake.wait(lock);
    else
      clock.waitUntil(lock, wake, schedule.begin()->first);
  }
}

// Due times count from origin: atMs 500 from origin 10000 is due at 10500.
void Engine::State::scheduleChanges(const Script &from, std::uint64_t origin,
                                    std::uint64_t sessionTag) {
  for (const TimedChange &change : from.changes) {
    Scheduled item;
    item.change = change;
    item.remaining = change.times;
    item.session = sessionTag;
    schedule.emplace(origin + change.atMs, item);
  }
}

// A limit of -1 means no limit. With a limit, the call returns false as soon as that many changes
// are applied while the schedule isn't empty, whether or not the next one is due yet.
bool Engine::State::processDue(std::uint64_t upTo, int limit) {
  for (int done = 0; !schedule.empty() && !stopping; ++done) {
    if (limit >= 0 && done == limit) return false;
    auto first = schedule.begin();
    if (first->first > upTo) break;
    const std::uint64_t at = first->first;
    // Copied before the erase, which would invalidate the entry.
    Scheduled item = first->second;
    schedule.erase(first);
    apply(item.change);
    // Spaced from its own due time, not from now: at 1000, every 200, three times gives 1000, 1200
    // and 1400, even when they are processed late.
    if (--item.remaining > 0) schedule.emplace(at + item.change.everyMs, item);
  }
  return true;
}

void Engine::State::apply(const TimedChange &change) {
  using Kind = TimedChange::Kind;
  switch (change.kind) {
  case Kind::Status:
    status.setScriptedPair(change.pair);
    break;
  case Kind::PaperOut:
  case Kind::PaperIn:
    status.setPaperOut(change.kind == Kind::PaperOut);
    break;
  case Kind::CoverOpen:
  case Kind::CoverClosed:
    status.setCoverOpen(change.kind == Kind::CoverOpen);
    break;
  }
  // Each change notifies, even when the pair stays the same.
  statusChanged();
}

// The listener gets the pair packed into one value; the observer gets it as a pair.
void Engine::State::statusChanged() {
  const StatusPair pair = status.reported();
  if (session != nullptr) session->statusChanged(packStatus(pair));
  if (observer.statusChanged) observer.statusChanged(pair);
}

// Only changes tagged 0 are dropped; a connected session's changes stay.
void Engine::State::dropScript() {
  script = std::make_shared<const Script>();
  for (auto it = schedule.begin(); it != schedule.end();)
    it = it->second.session == 0 ? schedule.erase(it) : std::next(it);
}

// Used by powerCycle and renew; it notifies even when the status was already the default.
void Engine::State::switchedOn() {
  dropScript();
  status = PrinterStatus();
  statusChanged();
}

// ---- The engine ------------------------------------------------------------------

Engine::Engine(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<Engine> Engine::start(EngineConfig config, std::int32_t *error) {
  // A missing script becomes an empty one, and a missing clock becomes a scaled clock with scale
  // 1.
  if (!config.script) config.script = std::make_shared<const Script>();
  if (!config.clock) config.clock = makeScaledClock(1);
  auto state = std::make_shared<State>(std::move(config));
  PrinterOptions options = state->config.printer;
  // Each printer callback first calls the one configured, then the observer's.
  options.onPrintout = [raw = state.get(),
                        chained = options.onPrintout](const PrintoutLines &lines) {
    if (chained) chained(lines);
    if (raw->observer.printed) raw->observer.printed(lines);
  };
  options.onDocument = [raw = state.get(),
                        chained = options.onDocument](const std::string &entry) {
    if (chained) chained(entry);
    if (raw->observer.documented) raw->observer.documented(entry);
  };
  state->printer = Printer::open(options, state->status, error);
  // Printer::open has already written the error.
  if (!state->printer) return nullptr;
  state->script = state->config.script;
  // The scripted pair is set before the timed changes, so a change at 0 can override it.
  if (state->script->status) state->status.setScriptedPair(*state->script->status);
  std::shared_ptr<Engine> engine(new Engine(state));
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::uint64_t now = state->clock.now();
    // Changes at 0 are applied before start returns.
    state->scheduleChanges(*state->script, now, 0);
    state->processDue(now, -1);
  }
  // Lets the clock wake the worker, so that its waits are worked out again.
  state->subscription = state->clock.subscribe([raw = state.get()] {
    std::lock_guard<std::mutex> lock(raw->mutex);
    raw->wake.notify_all();
  });
  try {
    // When the thread can't be made, the engine goes out of scope; its destructor calls stop(),
    // which unsubscribes and releases the printer.
    state->worker = std::thread([raw = state.get()] { raw->run(); });
  } catch (const std::system_error &) {
    *error = kResourceExhausted;
    return nullptr;
  }
  *error = kOk;
  return engine;
}

Engine::~Engine() {
  stop();
}

void Engine::stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A second stop() returns here; a first one goes on even when no worker was started.
    if (state_->stopping && !state_->worker.joinable()) return;
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Callers waiting on requests wake and see stopping.
  state_->executed.notify_all();
  // Joined without the lock, which the worker needs in order to finish.
  if (state_->worker.joinable()) state_->worker.join();
  state_->clock.unsubscribe(state_->subscription);
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The session's table is closed, but the session stays registered until it closes itself.
  if (state_->session != nullptr) state_->session->requests().close();
  state_->schedule.clear();
  state_->printer.reset(); // its memory file is free again
}

std::unique_ptr<Session> Engine::connect(const PortSettings &port,
                                         std::shared_ptr<const Script> sessionScript,
                                         StatusListener listener, std::int32_t *error) {
  auto fail = [error](std::int32_t code) {
    *error = code;
    return nullptr;
  };
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A port refusal is checked before the busy check, so a wrong setting reports its own code even
  // while another program holds the printer.
  if (state_->stopping) return fail(kDeviceOpenFailed);
  if (const std::optional<std::int32_t> refused =
          portRefusal(state_->config, *state_->script, sessionScript.get(), port))
    return fail(*refused);
  if (state_->session != nullptr) return fail(kPrinterBusy);

  auto session = std::make_unique<LocalSession>(
      state_, sessionScript, std::move(listener), ++state_->sessions);
  state_->session = session.get();
  if (sessionScript) {
    // The session's pair replaces the one currently scripted.
    if (sessionScript->status) state_->status.setScriptedPair(*sessionScript->status);
    // Its changes count from now; those at 0 are there before it returns.
    const std::uint64_t now = state_->clock.now();
    state_->scheduleChanges(*sessionScript, now, state_->sessions);
    state_->processDue(now, -1);
  }
  state_->wake.notify_all();
  *error = kOk;
  return session;
}

void Engine::setPaperOut(bool out) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  TimedChange change;
  change.kind = out ? TimedChange::Kind::PaperOut : TimedChange::Kind::PaperIn;
  // apply notifies even when the state doesn't change.
  state_->apply(change);
}

void Engine::setCoverOpen(bool open) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  TimedChange change;
  change.kind = open ? TimedChange::Kind::CoverOpen : TimedChange::Kind::CoverClosed;
  state_->apply(change);
}

void Engine::applyScript(const Script &script) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Merged into the printer's own script; its changes carry tag 0, so clearScript and a power
    // cycle drop them.
    state_->script =
        std::make_shared<const Script>(mergeScripts(*state_->script, script));
    if (script.status) {
      state_->status.setScriptedPair(*script.status);
      state_->statusChanged();
    }
    const std::uint64_t now = state_->clock.now();
    state_->scheduleChanges(script, now, 0);
    state_->processDue(now, -1);
  }
  state_->wake.notify_all();
}

void Engine::clearScript() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return;
  // What is due has happened; what is to come is dropped.
  state_->processDue(state_->clock.now(), -1);
  // Changes that are already due are applied first, so they still take effect before the script
  // goes.
  state_->dropScript();
}

ScriptListing Engine::scriptListing() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->stopping) state_->processDue(state_->clock.now(), -1);
  ScriptListing listing;
  // rules lists the printer's script, program lists the session's script and its pending changes,
  // and pending lists the printer's own changes.
  listing.rules = describeDirectives(*state_->script);
  const LocalSession *session = state_->session;
  if (session != nullptr && session->script() != nullptr)
    listing.program = describeDirectives(*session->script());
  const std::uint64_t now = state_->clock.now();
  for (const auto &[at, item] : state_->schedule) {
    const std::string line =
        describeChange(item.change, at > now ? at - now : 0, item.remaining);
    if (item.session == 0)
      listing.pending.push_back(line);
    else if (session != nullptr && item.session == session->tag())
      listing.program.push_back(line);
  }
  return listing;
}

void Engine::powerCycle() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return;
    // The status goes back to its defaults and the printer's script is dropped, while a connected
    // session's changes stay.
    state_->switchedOn();
    state_->printer->powerUp();
  }
  state_->wake.notify_all();
}

std::int32_t Engine::renew() {
  std::int32_t code = kOk;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return kWrongState;
    // Renewing is refused while a program is connected.
    if (state_->session != nullptr) return kPrinterBusy;
    state_->switchedOn();
    code = state_->printer->renew();
  }
  state_->wake.notify_all();
  return code;
}

std::int32_t Engine::setClock(const std::string &minute) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return kWrongState;
  return state_->printer->setClock(minute);
}

std::int32_t Engine::moveClock(long long minutes) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return kWrongState;
  return state_->printer->moveClock(minutes);
}

void Engine::setObserver(EngineObserver observer) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->observer = std::move(observer);
}

EngineSnapshot Engine::snapshot() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->stopping) state_->processDue(state_->clock.now(), -1);
  EngineSnapshot snap;
  snap.paperOut = state_->status.paperOut();
  snap.coverOpen = state_->status.coverOpen();
  snap.status = state_->status.reported();
  snap.connected = state_->session != nullptr;
  // A new copy is made only when the memory has changed, so snapshots of the same memory share one
  // copy.
  if (state_->printer && !(*state_->shownMemory == state_->printer->memory()))
    state_->shownMemory =
        std::make_shared<const FiscalMemory>(state_->printer->memory());
  snap.memory = state_->shownMemory;
  if (state_->printer) {
    snap.open = state_->printer->beingPrinted();
    snap.clock = state_->printer->clock();
  }
  return snap;
}

std::vector<std::string> Engine::documents() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Empty when there is no printer.
  return state_->printer ? state_->printer->documents() : std::vector<std::string>();
}

} // namespace talmer
