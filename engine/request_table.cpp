/*
 * Holds a session's requests in a map by id, each a shared Request carrying the script rules that
 * selected it. create copies in the matching rules and parameters; push adds parameters until post
 * puts the request on toExecute_. The worker's executeQueued then runs each queued request through
 * execute, which fixes its outcome and nominal due time and wakes the condition variable. The
 * caller-side queries first block in awaitExecuted until the worker has run the request, then
 * decide completion from nominal times alone. Spooled results go to spooled_, where responseCount
 * and nextResponse see only those whose due time has passed.
 */
#include "engine/request_table.h"

#include "connection/talmer.h"
#include "model/status_codes.h"
#include "model/text_checks.h"

#include <algorithm>

namespace talmer {

// Shared ownership lets a request that destroy or close has erased from requests_ stay alive while
// toExecute_ or a running wait still holds it.
struct RequestTable::Request {
  RequestId id = 0;
  std::string name;
  std::uint32_t ordinal = 0; ///< n-th creation of that name in the session
  std::vector<RequestRule> rules;
  std::vector<std::uint32_t> ruleUses; ///< per rule: scripted waits taken

  Fields params;
  bool posted = false;
  std::int32_t mode = FPD_POST_NORMAL;
  std::uint64_t postedAt = 0;
  std::uint64_t waited = 0; ///< nominal ms of waits given up on it
  bool never = false;
  bool lost = false;

  bool executed = false;
  bool seenComplete = false; ///< a wait returned 0, or taken off the queue
  bool destroyed = false;
  std::uint64_t due = 0; ///< nominal completion time
  Outcome outcome;
  // Number of response fields already taken by popResponseValue; responseValue and
  // responseValueCount look only at the fields after them.
  std::size_t popped = 0;

  // Returns the first rule of that kind, so the rule from the earliest script in create's list
  // wins.
  const RequestRule *rule(RequestRule::Kind kind) const {
    for (const RequestRule &r : rules)
      if (r.kind == kind) return &r;
    return nullptr;
  }
};

RequestTable::RequestTable(Clock &clock, std::condition_variable &executed)
    : clock_(clock), executed_(executed) {}

RequestTable::RequestPtr RequestTable::find(RequestId id) const {
  auto found = requests_.find(id);
  return found == requests_.end() ? nullptr : found->second;
}

RequestId RequestTable::create(const std::string &name,
                               const std::optional<std::string> &paramList,
                               const std::vector<const Script *> &scripts,
                               std::int32_t *error, std::uint32_t ordinal) {
  auto r = std::make_shared<Request>();
  r->name = name;
  // Only a zero ordinal bumps the per-name counter, and it does so before any failure check; for
  // example, the third creation of one name gets ordinal 3 even if the second failed.
  r->ordinal = ordinal != 0 ? ordinal : ++created_[name];
  for (const Script *script : scripts)
    for (const RequestRule &rule : script->requests)
      if (rule.selects(name, r->ordinal)) r->rules.push_back(rule);
  r->ruleUses.assign(r->rules.size(), 0);
  const RequestRule *fail = r->rule(RequestRule::Kind::CreateFail);
  // A scripted create failure applies only to requests numbered here. It returns before an id is
  // taken, so lastId_ is untouched.
  if (fail != nullptr && ordinal == 0) {
    *error = fail->code;
    return 0;
  }
  // Checked after the scripted failure, so a script can fail the creation of any name with its own
  // code.
  if (!Printer::knowsRequest(name)) {
    *error = kUnknownRequest;
    return 0;
  }
  if (paramList) {
    std::optional<Fields> params = parseParamList(*paramList);
    if (!params) {
      *error = kMalformedParamList;
      return 0;
    }
    r->params = std::move(*params);
  }
  r->never = r->rule(RequestRule::Kind::Never) != nullptr;
  r->lost = r->rule(RequestRule::Kind::Lost) != nullptr;
  // Ids start at 1 because 0 is the failure result of create and nextResponse.
  r->id = ++lastId_;
  requests_.emplace(r->id, r);
  *error = kOk;
  return r->id;
}

std::int32_t RequestTable::push(RequestId id, std::string key, std::string value) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  // Parameters can only be added before posting.
  if (r->posted) return kWrongState;
  r->params.push_back({std::move(key), std::move(value)});
  return kOk;
}

// Lets a caller learn the scripted post failure without posting; an unknown id also gives nullopt.
std::optional<std::int32_t> RequestTable::postRefusal(RequestId id) const {
  const RequestPtr r = find(id);
  if (!r) return std::nullopt;
  if (const RequestRule *fail = r->rule(RequestRule::Kind::PostFail)) return fail->code;
  return std::nullopt;
}

std::int32_t RequestTable::post(RequestId id, std::int32_t mode) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  // A scripted post failure leaves the request unposted, so each later post returns the same code
  // again.
  if (r->posted || closed_) return kWrongState;
  if (const RequestRule *fail = r->rule(RequestRule::Kind::PostFail)) return fail->code;
  r->posted = true;
  r->mode = mode;
  r->postedAt = clock_.now();
  toExecute_.push_back(r);
  return kOk;
}

// With a request, this waits until the worker has executed it; with null, it waits until the whole
// execute queue is drained. In both cases close ends the wait, and the predicate is rechecked
// after every wakeup.
void RequestTable::awaitExecuted(std::unique_lock<std::mutex> &lock, const Request *r) {
  executed_.wait(lock, [&] {
    return closed_ || (r != nullptr ? r->executed : toExecute_.empty());
  });
}

// The time given up in earlier waits counts toward completion, as does the clock passing the due
// time. A never request is not complete in any case.
bool RequestTable::complete(const Request &r) const {
  return r.executed && !r.never &&
         (r.seenComplete || r.due <= r.postedAt + r.waited || r.due <= clock_.now());
}

std::int32_t RequestTable::wait(std::unique_lock<std::mutex> &lock, RequestId id,
                                std::uint32_t ms, std::uint64_t heldMs) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  if (!r->posted) return kWrongState;
  auto sleep = [&](std::uint64_t nominal) {
    lock.unlock();
    clock_.sleep(nominal);
    lock.lock();
  };
  // What is left of a wait that the line held.
  const std::uint64_t left = heldMs < ms ? ms - heldMs : 0;
  // The first Wait rule not yet used up answers the call. A times of 0 means it never runs out.
  for (std::size_t i = 0; i < r->rules.size(); ++i) {
    const RequestRule &rule = r->rules[i];
    if (rule.kind != RequestRule::Kind::Wait) continue;
    if (rule.times != 0 && r->ruleUses[i] >= rule.times) continue;
    // A scripted wait counts as waited, whatever it returns; only the one
    // that runs out of time takes its time.
    ++r->ruleUses[i];
    r->waited += ms;
    if (rule.code == kWaitNoResponse) sleep(left);
    return rule.code;
  }
  awaitExecuted(lock, r.get());
  if (closed_) return kWrongState;
  // Complete when the request's nominal time fits in the time waited on it;
  // the wait then lasts until the request is done.
  if (!r->never && (r->seenComplete || r->due <= r->postedAt + r->waited + ms)) {
    // For example, posted at 0 with due 2500 and waits of 1000: the first wait fails (2500 >
    // 1000), the second fails (2500 > 2000), and the third succeeds (2500 <= 3000), then sleeps
    // until 2500 if the clock is earlier.
    const std::uint64_t now = clock_.now();
    if (now < r->due) sleep(r->due - now);
    // From here on, every query treats the request as complete, whatever the clock says.
    r->seenComplete = true;
    return kOk;
  }
  // A failed wait adds the full ms to waited, although it sleeps only what the line left.
  r->waited += ms;
  sleep(left);
  return kWaitNoResponse;
}

std::int32_t RequestTable::status(std::unique_lock<std::mutex> &lock, RequestId id) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  // An unposted request reads as not completed rather than as an error.
  if (!r->posted) return kNotCompleted;
  awaitExecuted(lock, r.get());
  if (!complete(*r)) return kNotCompleted;
  return r->outcome.status;
}

std::int32_t RequestTable::responseValue(std::unique_lock<std::mutex> &lock,
                                         RequestId id, const std::string &field,
                                         std::string *value) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  if (!r->posted) return kNotCompleted;
  awaitExecuted(lock, r.get());
  if (!complete(*r)) return kNotCompleted;
  const Fields &fields = r->outcome.fields;
  // Searches only the fields not yet popped and returns the first one with that name.
  for (std::size_t i = r->popped; i < fields.size(); ++i) {
    if (fields[i].name == field) {
      *value = fields[i].value;
      return kOk;
    }
  }
  return kNoResponseField;
}

std::int32_t RequestTable::responseValueCount(std::unique_lock<std::mutex> &lock,
                                              RequestId id) {
  const RequestPtr r = find(id);
  // Unknown, unposted and incomplete requests all count 0 instead of giving an error code.
  if (!r || !r->posted) return 0;
  awaitExecuted(lock, r.get());
  if (!complete(*r)) return 0;
  return static_cast<std::int32_t>(r->outcome.fields.size() - r->popped);
}

std::int32_t RequestTable::popResponseValue(std::unique_lock<std::mutex> &lock,
                                            RequestId id, Field *field) {
  const RequestPtr r = find(id);
  if (!r) return kInvalidHandle;
  if (!r->posted) return kNotCompleted;
  awaitExecuted(lock, r.get());
  if (!complete(*r)) return kNotCompleted;
  if (r->popped >= r->outcome.fields.size()) return kNoResponseField;
  *field = r->outcome.fields[r->popped++];
  return kOk;
}

void RequestTable::destroy(RequestId id) {
  const RequestPtr r = find(id);
  if (!r) return;
  // The flag stops execute from spooling a request that is still queued when it is destroyed.
  r->destroyed = true;
  requests_.erase(id);
  spooled_.erase(std::remove(spooled_.begin(), spooled_.end(), r), spooled_.end());
}

std::int32_t RequestTable::responseCount(std::unique_lock<std::mutex> &lock,
                                         std::optional<std::int32_t> scripted) {
  // Waits until every posted request has been executed, so due times are known. A scripted count
  // then overrides the real one.
  awaitExecuted(lock, nullptr);
  if (scripted) return *scripted;
  const std::uint64_t now = clock_.now();
  return static_cast<std::int32_t>(
      std::count_if(spooled_.begin(), spooled_.end(),
                    [now](const RequestPtr &r) { return r->due <= now; }));
}

RequestId RequestTable::nextResponse(std::unique_lock<std::mutex> &lock) {
  awaitExecuted(lock, nullptr);
  // Checking the front is enough because due times never decrease in execution order, and spooled_
  // is filled in that order.
  if (spooled_.empty() || spooled_.front()->due > clock_.now()) return 0;
  RequestPtr r = std::move(spooled_.front());
  spooled_.pop_front();
  r->seenComplete = true;
  return r->id;
}

void RequestTable::executeQueued(Printer &printer, std::uint64_t *lastDue,
                                 const std::function<void(std::uint64_t)> &catchUp) {
  while (!toExecute_.empty()) {
    RequestPtr next = std::move(toExecute_.front());
    toExecute_.pop_front();
    // Brings the printer's timed changes up to the posting time before the request runs against
    // it.
    catchUp(next->postedAt);
    execute(printer, next, lastDue);
  }
  executed_.notify_all();
}

void RequestTable::execute(Printer &printer, const RequestPtr &request,
                           std::uint64_t *lastDue) {
  Request &r = *request;
  using Kind = RequestRule::Kind;
  r.executed = true;
  // A never request gets no outcome or due time and leaves lastDue alone, so it neither completes
  // nor delays later requests.
  if (r.never) return;
  Outcome outcome;
  // A scripted status replaces the printer's run of the command. A failing code other than
  // kDoneWithWarning carries a "cm" field naming the request.
  if (const RequestRule *scripted = r.rule(Kind::Status)) {
    outcome.status = scripted->code;
    if (scripted->code != kOk && scripted->code != kDoneWithWarning)
      outcome.fields.push_back({"cm", r.name});
  } else {
    outcome = printer.execute(Command{r.name, r.params});
  }
  // Rules are applied in their order, so a later rule overrides an earlier one; for example, a
  // field followed by no-fields leaves no fields, and the last busy sets the time.
  for (const RequestRule &rule : r.rules) {
    Fields &fields = outcome.fields;
    auto named = [&](const Field &f) { return f.name == rule.key; };
    if (rule.kind == Kind::Busy) {
      outcome.nominalMs = rule.ms;
    } else if (rule.kind == Kind::Field) {
      auto found = std::find_if(fields.begin(), fields.end(), named);
      if (found != fields.end())
        found->value = rule.value;
      else
        fields.push_back({rule.key, rule.value});
    } else if (rule.kind == Kind::NoField) {
      fields.erase(std::remove_if(fields.begin(), fields.end(), named), fields.end());
    } else if (rule.kind == Kind::NoFields) {
      fields.clear();
    }
  }
  // A request starts when it is posted or when the one before it is done.
  r.due = std::max(r.postedAt, *lastDue) + outcome.nominalMs;
  *lastDue = r.due;
  r.outcome = std::move(outcome);
  // Only spool-special requests that are neither lost nor destroyed reach the response queue.
  if (r.mode == FPD_POST_SPOOLSPECIAL && !r.lost && !r.destroyed)
    spooled_.push_back(request);
}

void RequestTable::close() {
  closed_ = true;
  toExecute_.clear();
  spooled_.clear();
  requests_.clear();
  // Wakes every awaitExecuted so that pending waits see closed_ and return.
  executed_.notify_all();
}

} // namespace talmer
