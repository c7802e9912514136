#include "libtalmer/link_session.h"

#include "connection/talmer.h"
#include "engine/modem.h"
#include "engine/script.h"
#include "libtalmer/environment.h"
#include "link/channel.h"
#include "link/protocol.h"
#include "model/printer.h"
#include "model/status_codes.h"
#include "model/text_checks.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/socket.h"

#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace talmer {
namespace {

using link::Frame;

constexpr int kConnectMs = 2000;
constexpr int kKeepAliveSeconds = 5;
constexpr std::int64_t kCodeLow = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kCodeHigh = 0xFFFFFFFFll;

Frame frame(const char *verb) {
  Frame f;
  f.verb = verb;
  return f;
}

std::int32_t code(const Frame &reply, const char *key = "code") {
  const std::optional<std::int64_t> value = reply.number(key, kCodeLow, kCodeHigh);
  // A printer that answers what isn't a code doesn't answer.
  return value ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*value))
               : kPrinterNotAnswering;
}

/// A connection to the printer process at TALMER_PRINTER's address; when
/// there is none, a line on standard error says why, as for the other
/// variables.
platform::Socket connectTo(const std::string &address) {
  std::string host;
  std::uint16_t port = 0;
  if (!platform::splitAddress(address, &host, &port)) {
    warn("TALMER_PRINTER=" + address +
         ": not HOST:PORT of a printer process (talmer_printer prints its link's)");
    return platform::kNoSocket;
  }
  const platform::Socket socket = platform::connectTcp(host, port, kConnectMs);
  if (socket == platform::kNoSocket)
    warn("TALMER_PRINTER=" + address +
         ": nothing answers there; is talmer_printer running, listening on it?");
  // A printer gone without a word (its machine off) is noticed.
  if (socket != platform::kNoSocket) platform::keepAlive(socket, kKeepAliveSeconds);
  return socket;
}

/// The printer's token, for a printer that listens beyond this machine; it
/// goes with the opening and the USB listing.
Frame &withToken(Frame &f) {
  if (const std::string token = printerToken(); !token.empty()) f.add("token", token);
  return f;
}

class LinkSession final : public Session {
public:
  LinkSession(platform::Socket socket, StatusListener listener)
      : channel_(socket), listener_(std::move(listener)) {
    reader_ = std::thread([this] { read(); });
  }

  ~LinkSession() override { close(); }

  /// OPEN; the printer's time scale comes with its answer. Until then the
  /// program's own says how long an answer may take.
  std::int32_t open(const PortSettings &port, const std::string &scriptText) {
    script_ = parseScript(scriptText).script;
    Frame f = frame(link::kOpen);
    f.add("version", link::kVersion)
        .add("type", port.type)
        .add("com", port.comSettings)
        .add("usb", port.usbSerial)
        .add("script", scriptText)
        .add("program", platform::programName());
    withToken(f);
    const Answer answer =
        call(std::move(f), 0, 4 * link::answerMs(platform::timeScale()));
    if (!answer.reply) return answer.failure;
    scale_ = static_cast<std::uint32_t>(
        answer.reply->number("scale", 1, 1000000).value_or(1));
    // Opening may fail with any code, 0 too ("open fail 0").
    opened_ = answer.reply->number("opened", 0, 1) == 1;
    return code(*answer.reply);
  }

  bool opened() const { return opened_; }

  /// A request is made here, as a program's library makes it before anything
  /// goes on the line: its name and ParamList are checked with the engine's
  /// own tables, the program's script may fail it, and it reaches the printer
  /// with its post, in order (CREATE, its PUSHes, POST in one write).
  RequestId create(const std::string &name,
                   const std::optional<std::string> &paramList) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // What the line holds is looked at without waiting, as a library looks
    // at its port: a connection that has ended is known before a creation.
    // Right after a call, what that call read is the line's state: a run of
    // requests pays no look of its own.
    if (!reading_ && !lost_ &&
        std::chrono::steady_clock::now() - lastCall_ > kFreshRead)
      receive(lock, 0);
    // Creation may fail with any code, 0 too ("create fail 0").
    const std::optional<std::int32_t> refused = creationRefusal(name, paramList);
    lastError_ = refused.value_or(kOk);
    if (refused) return 0;
    const RequestId id = ++lastId_;
    Local &local = requests_[id];
    local.postFail = ruleCode(name, created_[name], RequestRule::Kind::PostFail);
    Frame f = frame(link::kCreate);
    f.add("id", id).add("name", name);
    if (paramList) f.add("list", *paramList);
    f.add("ordinal", created_[name]);
    local.line = link::encode(f);
    return id;
  }

  std::int32_t lastError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
  }

  std::int32_t push(RequestId id, const std::string &key,
                    const std::string &value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return kInvalidHandle;
    if (found->second.posted) return kWrongState;
    found->second.line += link::encode(
        frame(link::kPush).add("id", id).add("key", key).add("value", value));
    return kOk;
  }

  std::int32_t post(RequestId id, std::int32_t mode) override {
    std::string line;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = requests_.find(id);
      if (found == requests_.end()) return kInvalidHandle;
      if (found->second.posted) return kWrongState;
      if (found->second.postFail) return *found->second.postFail;
      found->second.posted = true;
      line.swap(found->second.line);
    }
    // Posted: it reaches the printer in its turn, also once a pulled cable
    // is back.
    line += link::encode(frame(link::kPost).add("id", id).add("mode", mode));
    return sendLine(line);
  }

  std::int32_t wait(RequestId id, std::uint32_t ms) override {
    if (const std::optional<std::int32_t> here = unposted(id, kWrongState))
      return *here;
    const Answer answer = call(frame(link::kWait).add("id", id).add("ms", ms), ms);
    if (!answer.reply) return answer.failure == kLinkLost ? kLinkLost : kWaitNoResponse;
    const std::int32_t result = code(*answer.reply);
    // A request that is done keeps its status: it came with the answer.
    if (result == kOk && answer.reply->text("status")) {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = requests_.find(id);
      if (found != requests_.end())
        found->second.status = code(*answer.reply, "status");
    }
    return result;
  }

  std::int32_t status(RequestId id) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = requests_.find(id);
      if (found != requests_.end() && found->second.status)
        return *found->second.status;
    }
    if (const std::optional<std::int32_t> here = unposted(id, kNotCompleted))
      return *here;
    const Answer answer = call(frame(link::kStatus).add("id", id), 0);
    return answer.reply ? code(*answer.reply) : answer.failure;
  }

  std::int32_t responseValue(RequestId id, const std::string &field,
                             std::string *value) override {
    if (const std::optional<std::int32_t> here = unposted(id, kNotCompleted))
      return *here;
    const Answer answer =
        call(frame(link::kValue).add("id", id).add("field", field), 0);
    if (!answer.reply) return answer.failure;
    const std::int32_t result = code(*answer.reply);
    if (result == kOk) *value = answer.reply->text("value").value_or("");
    return result;
  }

  std::int32_t responseValueCount(RequestId id) override {
    if (unposted(id, 0)) return 0;
    const Answer answer = call(frame(link::kCount).add("id", id), 0);
    if (!answer.reply) return 0;
    return static_cast<std::int32_t>(
        answer.reply->number("count", 0, 1 << 30).value_or(0));
  }

  std::int32_t popResponseValue(RequestId id, Field *field) override {
    if (const std::optional<std::int32_t> here = unposted(id, kNotCompleted))
      return *here;
    const Answer answer = call(frame(link::kPop).add("id", id), 0);
    if (!answer.reply) return answer.failure;
    const std::int32_t result = code(*answer.reply);
    if (result == kOk)
      *field = {answer.reply->text("name").value_or(""),
                answer.reply->text("value").value_or("")};
    return result;
  }

  void destroy(RequestId id) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = requests_.find(id);
      // One that never went on the line is forgotten here.
      if (found != requests_.end() && !found->second.posted) {
        requests_.erase(found);
        return;
      }
      requests_.erase(id);
      // It goes with what is sent next, in order: nothing the program sees
      // comes before it, and the printer is not woken for it alone.
      unsent_ += link::encode(frame(link::kDestroy).add("id", id));
    }
  }

  std::int32_t responseCount() override {
    const Answer answer = call(frame(link::kQueue), 0);
    if (!answer.reply) return 0;
    return static_cast<std::int32_t>(
        answer.reply->number("count", kCodeLow, kCodeHigh).value_or(0));
  }

  RequestId nextResponse() override {
    const Answer answer = call(frame(link::kNext), 0);
    if (!answer.reply) return 0;
    return static_cast<RequestId>(
        answer.reply->number("id", 0, 0xFFFFFFFFll).value_or(0));
  }

  std::int32_t printerStatus(StatusPair *pair) override {
    const Answer answer = call(frame(link::kPair), 0);
    if (!answer.reply) return answer.failure;
    const std::int32_t result = code(*answer.reply);
    const auto global = answer.reply->number("global", kCodeLow, kCodeHigh);
    const auto printer = answer.reply->number("printer", kCodeLow, kCodeHigh);
    if (result != kOk) return result;
    if (!global || !printer) return kPrinterNotAnswering;
    *pair = {static_cast<std::int32_t>(*global), static_cast<std::int32_t>(*printer)};
    return kOk;
  }

  std::int32_t modemDial(const ModemSettings &modem) override {
    const Answer answer = call(withModem(frame(link::kDial), modem), Modem::kDialMs);
    return answer.reply ? code(*answer.reply) : answer.failure;
  }

  std::int32_t modemStatus(const ModemSettings &modem) override {
    const Answer answer = call(withModem(frame(link::kModem), modem), 0);
    if (!answer.reply) return -1;
    return code(*answer.reply, "state");
  }

  void close() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    turn_.notify_all(); // the reader ends
    // The printer frees its port at once; one that didn't open needs nothing.
    if (opened_) call(frame(link::kClose), 0);
    channel_.shutdown();
    if (reader_.joinable()) reader_.join();
  }

private:
  struct Local {
    std::string line; ///< until posted: its CREATE and PUSHes, encoded
    bool posted = false;
    std::optional<std::int32_t> postFail; ///< the script's, told at creation
    std::optional<std::int32_t> status;   ///< once done, told with the wait
  };

  struct Answer {
    std::optional<Frame> reply;
    std::int32_t failure = kOk; ///< without a reply: why
  };

  static Frame withModem(Frame f, const ModemSettings &modem) {
    f.add("enabled", modem.enabled ? 1 : 0)
        .add("init", modem.init)
        .add("dial", modem.dial);
    return f;
  }

  /// Sends a frame that needs no answer.
  std::int32_t send(const Frame &f) { return sendLine(link::encode(f)); }

  /// Sends encoded frames that need no answer, in one write.
  std::int32_t sendLine(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (lost_) return kLinkLost;
      line.insert(0, unsent_);
      unsent_.clear();
    }
    if (channel_.sendEncoded(line)) return kOk;
    markLost();
    return kLinkLost;
  }

  /// Why a request can't be made, as the engine decides it: the program's
  /// script first, then the name, then the ParamList; nothing when it can.
  /// Under mutex_; it counts the creation of that name, failed ones too.
  std::optional<std::int32_t>
  creationRefusal(const std::string &name,
                  const std::optional<std::string> &paramList) {
    if (lost_) return kLinkLost;
    const std::uint32_t ordinal = ++created_[name];
    if (const std::optional<std::int32_t> fail =
            ruleCode(name, ordinal, RequestRule::Kind::CreateFail))
      return fail;
    if (!Printer::knowsRequest(name)) return kUnknownRequest;
    if (paramList && !parseParamList(*paramList)) return kMalformedParamList;
    return std::nullopt;
  }

  /// The code of the program's first rule of that kind for the request.
  std::optional<std::int32_t> ruleCode(const std::string &name, std::uint32_t ordinal,
                                       RequestRule::Kind kind) const {
    for (const RequestRule &rule : script_.requests)
      if (rule.kind == kind && rule.selects(name, ordinal)) return rule.code;
    return std::nullopt;
  }

  /// For a request that isn't on the line (not posted yet), its answer here:
  /// the printer would give the same. kInvalidHandle for one that isn't
  /// there; nothing for one posted, which the printer answers.
  std::optional<std::int32_t> unposted(RequestId id, std::int32_t answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return kInvalidHandle;
    if (!found->second.posted) return answer;
    return std::nullopt;
  }

  /// One call at a time: sends the frame and waits for its answer for the
  /// call's nominal time and the printer's answer time.
  Answer call(Frame f, std::uint64_t nominalMs, int answerMs = 0) {
    using Clock = std::chrono::steady_clock;
    std::lock_guard<std::mutex> calling(calls_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (lost_) return {std::nullopt, kLinkLost};
    f.seq = ++seq_;
    awaiting_ = f.seq;
    reply_.reset();
    std::string line = std::move(unsent_);
    unsent_.clear();
    lock.unlock();
    line += link::encode(f);
    if (!channel_.sendEncoded(line)) {
      markLost();
      return {std::nullopt, kLinkLost};
    }
    const int patience = link::realMs(nominalMs, scale_) +
                         (answerMs > 0 ? answerMs : link::answerMs(scale_));
    const auto until = Clock::now() + std::chrono::milliseconds(patience);
    lock.lock();
    // The caller reads its own answer, woken once by the socket; only when
    // the reader thread is reading already does it hand the answer over.
    while (!reply_ && !lost_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) break;
      if (reading_) {
        answered_.wait_until(lock, until);
        continue;
      }
      if (!receive(lock, static_cast<int>(left.count()))) break;
    }
    awaiting_ = 0;
    lastCall_ = Clock::now();
    if (reply_) return {std::move(reply_), kOk};
    return {std::nullopt, lost_ ? kLinkLost : kPrinterNotAnswering};
  }

  void markLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    lost_ = true;
    answered_.notify_all();
    turn_.notify_all();
  }

  /// Reads the socket once, for up to timeoutMs: an answer to the call that
  /// waits, status changes to the listener (outside the lock); the end of the
  /// connection, or what isn't a frame, loses it. Under mutex_, which it lets
  /// go while it reads; false when the time ran out or the link is lost.
  bool receive(std::unique_lock<std::mutex> &lock, int timeoutMs) {
    reading_ = true;
    lock.unlock();
    Frame f;
    const link::Channel::Got got = channel_.receive(&f, timeoutMs);
    std::optional<std::uint32_t> notified;
    if (got == link::Channel::Got::Frame && f.verb == link::kNotify)
      if (std::optional<std::int64_t> value = f.number("value", 0, 0xFFFFFFFFll))
        notified = static_cast<std::uint32_t>(*value);
    if (notified && listener_) listener_(*notified);
    lock.lock();
    reading_ = false;
    // A call that waited for its turn to read takes it.
    if (awaiting_ != 0) answered_.notify_all();
    if (got == link::Channel::Got::TimedOut) return false;
    if (got != link::Channel::Got::Frame ||
        (f.verb != link::kNotify && f.verb != link::kReply)) {
      lost_ = true;
      answered_.notify_all();
      return false;
    }
    // An answer that comes after its call gave up is dropped.
    if (f.verb == link::kReply && f.seq == awaiting_) reply_ = std::move(f);
    return true;
  }

  // The reader: between calls, the status changes that come unasked. While
  // a call is under way, and for a moment after (calls come in runs), the
  // call reads for itself.
  void read() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!lost_ && !closed_) {
      if (reading_ || awaiting_ != 0 || Clock::now() < lastCall_ + kCallsRun) {
        turn_.wait_for(lock, kCallsRun);
        continue;
      }
      receive(lock, link::Channel::kShutdownCheckMs);
    }
  }

  /// How long what a call read stays the line's state for a creation.
  static constexpr std::chrono::microseconds kFreshRead{100};
  /// How long after a call the next is expected to read for itself.
  static constexpr std::chrono::milliseconds kCallsRun{20};

  link::Channel channel_;
  const StatusListener listener_;
  std::thread reader_;
  std::mutex calls_; ///< one call at a time
  std::mutex mutex_;
  std::condition_variable answered_; ///< a call's answer came, or its turn to read
  std::condition_variable turn_;     ///< the reader's turn may have come
  bool reading_ = false;
  std::string unsent_; ///< DESTROYs, encoded, that go with the next frame ///< a thread
                       ///< is in channel_.receive
  std::chrono::steady_clock::time_point lastCall_;
  std::uint32_t seq_ = 0;
  std::uint32_t awaiting_ = 0;
  std::optional<Frame> reply_;
  bool lost_ = false;
  bool closed_ = false;
  bool opened_ = false;
  std::uint32_t scale_ = 1;
  RequestId lastId_ = 0;
  Script script_; ///< the program's own: its creation and post rules hold here
  std::map<std::string, std::uint32_t> created_; ///< per name, failed ones too
  std::int32_t lastError_ = kOk;
  std::map<RequestId, Local> requests_;
};

} // namespace

std::unique_ptr<Session> openLinkSession(const std::string &address,
                                         const PortSettings &port,
                                         const std::string &scriptText,
                                         StatusListener listener, std::int32_t *error) {
  const platform::Socket socket = connectTo(address);
  if (socket == platform::kNoSocket) {
    *error = kPrinterNotAnswering;
    return nullptr;
  }
  auto session = std::make_unique<LinkSession>(socket, std::move(listener));
  *error = session->open(port, scriptText);
  if (!session->opened()) return nullptr;
  return session;
}

std::int32_t listLinkDevices(const std::string &address, std::string *listing) {
  const platform::Socket socket = connectTo(address);
  if (socket == platform::kNoSocket) return kUsbListingFailed;
  link::Channel channel(socket);
  Frame ask = frame(link::kList);
  ask.seq = 1;
  ask.add("version", link::kVersion);
  withToken(ask);
  Frame reply;
  if (!channel.send(ask) ||
      channel.receive(&reply, 4 * link::answerMs(platform::timeScale())) !=
          link::Channel::Got::Frame ||
      reply.verb != link::kReply || !reply.text("usb"))
    return kUsbListingFailed;
  *listing = *reply.text("usb");
  return kOk;
}

} // namespace talmer
