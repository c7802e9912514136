/*
 * Turns each frame from a program's link into a call on its engine session, and the call's result
 * into a reply frame. handle logs the call with the host, sends OPEN to open and every other verb
 * except LIST to call, then reports the answer's code back under the same log number. open
 * connects a session through the engine and starts fresh id maps; call translates the library's
 * request ids to the engine's through ids_ and byEngine_ before each session call. session_ is
 * read and swapped only under mutex_, and each call holds its own shared_ptr, so closeSession may
 * run from another thread mid-call.
 */
#include "talmer_printer/link_dispatch.h"

#include "connection/talmer.h"
#include "engine/script.h"
#include "link/protocol.h"
#include "model/status_codes.h"
#include "platform/cp1250.h"

#include <cstdint>

namespace talmer::printer {
namespace {

using link::Frame;

// The largest 32-bit unsigned value, so the casts of ids, ordinals and wait times to std::uint32_t
// below never cut a value.
constexpr std::int64_t kIdHigh = 0xFFFFFFFFll;

// The reply keeps the seq of the frame it answers, which is how the program pairs them; the caller
// adds the fields.
Frame reply(const Frame &to) {
  Frame f;
  f.verb = link::kReply;
  f.seq = to.seq;
  return f;
}

/// Takes apart the fields that a call needs; the first missing or bad one
/// breaks the protocol.
struct Fields {
  // Keeps a reference: the Frame must outlive this Fields.
  explicit Fields(const Frame &f) : frame(f) {}
  const Frame &frame;
  bool ok = true;
  std::string error;

  std::int64_t number(const char *key, std::int64_t low, std::int64_t high) {
    const std::optional<std::int64_t> value = frame.number(key, low, high);
    // Only the first bad field is recorded, so the error names the first. The fallback value lets
    // the caller read every field and check ok once.
    if (!value && ok) {
      ok = false;
      error = frame.verb + " without a valid " + key;
    }
    return value.value_or(0);
  }
  std::string text(const char *key) {
    const std::optional<std::string> value = frame.text(key);
    if (!value && ok) {
      ok = false;
      error = frame.verb + " without " + key;
    }
    return value.value_or("");
  }
};

} // namespace

std::string describeCall(const Frame &frame) {
  std::string text = frame.verb;
  for (const auto &[key, value] : frame.fields) {
    // These fields are left out of the panel's line; script and token are never shown.
    if (key == "version" || key == "script" || key == "token") continue;
    std::string shown = cp1250::toUtf8(value);
    for (char &c : shown)
      if (c == '\n') c = '|';
    // Worked case: a 70-byte value is cut at 57. If byte 57 is a UTF-8 continuation byte
    // (10xxxxxx), the cut moves back to that letter's lead byte, so the letter is dropped whole
    // and the result stays within 60 bytes with the "...".
    if (shown.size() > 60) {
      // Cut before a letter, never inside one.
      std::size_t cut = 57;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
        --cut;
      shown = shown.substr(0, cut) + "...";
    }
    text += " " + key + "=" + shown;
  }
  return text;
}

std::shared_ptr<Session> LinkDispatch::session() {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

bool LinkDispatch::holding() {
  return session() != nullptr;
}

void LinkDispatch::closeSession() {
  std::shared_ptr<Session> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing.swap(session_);
  }
  if (!closing) return;
  closing->close();
  host_.disconnected();
}

std::optional<Frame> LinkDispatch::handle(const Frame &frame, std::uint64_t heldMs,
                                          bool *ok, std::string *error) {
  *ok = true;
  // Every frame, LIST too, gets a number in the host's log; answered later pairs a code with it.
  const std::uint64_t number = host_.called(describeCall(frame));
  // LIST needs no session and is never refused.
  if (frame.verb == link::kList) return reply(frame).add("usb", host_.options().usb);
  std::optional<Frame> answer = frame.verb == link::kOpen
                                    ? open(frame, ok, error)
                                    : call(frame, heldMs, ok, error);
  if (answer) {
    // A wait that saw its request done answers with the request's status.
    std::optional<std::int64_t> code = answer->number("code", INT32_MIN, INT32_MAX);
    if (code && *code == 0 && frame.verb == link::kWait)
      code = answer->number("status", INT32_MIN, INT32_MAX).value_or(0);
    if (code) host_.answered(number, static_cast<std::int32_t>(*code));
  }
  return answer;
}

std::optional<Frame> LinkDispatch::open(const Frame &frame, bool *ok,
                                        std::string *error) {
  Fields in(frame);
  PortSettings port;
  port.type =
      static_cast<std::int32_t>(in.number("type", FPD_DEVICE_SERIAL, FPD_DEVICE_USB));
  port.comSettings = in.text("com");
  port.usbSerial = in.text("usb");
  // script and program are read outside Fields: if they are missing, the frame still keeps the
  // protocol.
  const std::string scriptText = frame.text("script").value_or("");
  const std::string program = cp1250::toUtf8(frame.text("program").value_or(""));
  if (!in.ok) {
    *ok = false;
    *error = in.error;
    return std::nullopt;
  }
  Frame answer = reply(frame);
  answer.add("scale", host_.options().timescale);
  // A second OPEN while a session is open is answered with kAlreadyOpen, not treated as a protocol
  // break.
  if (session()) return answer.add("opened", 0).add("code", kAlreadyOpen);
  // The program's own script, as its library read it.
  ParsedScript parsed = parseScript(scriptText);
  if (!parsed.errors.empty())
    return answer.add("opened", 0).add("code", kDeviceOpenFailed);
  std::int32_t code = kOk;
  std::shared_ptr<Session> opened = host_.engine().connect(
      port, std::make_shared<const Script>(std::move(parsed.script)), notify_, &code);
  // Opening may fail with any code, 0 too ("open fail 0").
  if (!opened) return answer.add("opened", 0).add("code", code);
  // Ids from an earlier session are forgotten. opened_ stays true for good, so calls after a close
  // are refused with answers instead of ending the connection.
  ids_.clear();
  byEngine_.clear();
  opened_ = true;
  {
    // Told under the lock, so that a close by the reader is told after it.
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = std::move(opened);
    host_.connected(program.empty() ? "a program" : program);
  }
  return answer.add("opened", 1).add("code", code);
}

std::optional<Frame> LinkDispatch::call(const Frame &frame, std::uint64_t heldMs,
                                        bool *ok, std::string *error) {
  const std::shared_ptr<Session> session = this->session();
  if (!session && !opened_) {
    *ok = false;
    *error = frame.verb + " before OPEN";
    return std::nullopt;
  }
  if (!session) {
    // The session has ended: the frames still on their way are refused.
    if (frame.verb == link::kCreate || frame.verb == link::kPush ||
        frame.verb == link::kPost || frame.verb == link::kDestroy)
      return std::nullopt;
    // The refusal carries every field that any answering verb's reader looks for, with code
    // kWrongState.
    Frame refused = reply(frame);
    return refused.add("code", kWrongState)
        .add("count", 0)
        .add("id", 0)
        .add("state", -1);
  }
  Fields in(frame);
  const std::string &verb = frame.verb;
  Frame answer = reply(frame);
  // Copies the Fields verdict into *ok and *error, and returns the answer only if every field read
  // so far was valid.
  auto done = [&](std::optional<Frame> result) -> std::optional<Frame> {
    *ok = in.ok;
    *error = in.error;
    return in.ok ? std::move(result) : std::nullopt;
  };
  // The engine's id of the library's; 0 for one that isn't there (any more).
  auto engineId = [&]() -> RequestId {
    // An id missing from ids_ (never made, already destroyed, or refused by the engine) gives 0,
    // which each verb below answers with kInvalidHandle, 0 or nothing.
    const auto id = static_cast<std::uint32_t>(in.number("id", 1, kIdHigh));
    auto found = ids_.find(id);
    return found == ids_.end() ? 0 : found->second;
  };

  if (verb == link::kClose) {
    closeSession();
    return done(answer.add("code", kOk));
  }
  if (verb == link::kCreate) {
    // Made by the program's library already, which checked it: it needs no
    // answer. One the printer can't make (its session closing) is not there,
    // and its later calls are answered so.
    const auto id = static_cast<std::uint32_t>(in.number("id", 1, kIdHigh));
    const std::string name = in.text("name");
    const auto ordinal = static_cast<std::uint32_t>(in.number("ordinal", 1, kIdHigh));
    // A library id already mapped would lose its engine request, so a repeat breaks the protocol.
    if (in.ok && ids_.count(id) != 0) {
      in.ok = false;
      in.error = "CREATE of a request that is there already";
    }
    if (!in.ok) return done(std::nullopt);
    // A result of 0 keeps no mapping, so the request's later calls see id 0.
    if (const RequestId made = session->createMade(name, frame.text("list"), ordinal)) {
      ids_[id] = made;
      byEngine_[made] = id;
    }
    return done(std::nullopt);
  }
  if (verb == link::kPush) {
    const RequestId id = engineId();
    const std::string key = in.text("key"), value = in.text("value");
    if (in.ok && id != 0) session->push(id, key, value);
    return done(std::nullopt);
  }
  if (verb == link::kPost) {
    const RequestId id = engineId();
    const auto mode = static_cast<std::int32_t>(in.number("mode", 0, 2));
    // number only limits mode to 0..2; here only the two post modes from talmer.h pass.
    if (in.ok && mode != FPD_POST_NORMAL && mode != FPD_POST_SPOOLSPECIAL) {
      in.ok = false;
      in.error = "POST in an unknown mode";
    }
    if (in.ok && id != 0) session->post(id, mode);
    return done(std::nullopt);
  }
  if (verb == link::kDestroy) {
    const RequestId id = engineId();
    if (in.ok && id != 0) {
      session->destroy(id);
      // The library id is found through byEngine_ before that entry is erased; the other order
      // would lose it.
      ids_.erase(byEngine_[id]);
      byEngine_.erase(id);
    }
    return done(std::nullopt);
  }
  if (verb == link::kWait) {
    const RequestId id = engineId();
    const auto ms = static_cast<std::uint32_t>(in.number("ms", 0, kIdHigh));
    if (!in.ok) return done(std::nullopt);
    // heldMs, the time the frame waited on the line, goes to the wait together with ms.
    const std::int32_t code =
        id == 0 ? kInvalidHandle : session->waitHeld(id, ms, heldMs);
    answer.add("code", code);
    // Done: its status comes with the answer, which saves a call.
    if (code == kOk) answer.add("status", session->status(id));
    return done(answer);
  }
  if (verb == link::kStatus) {
    const RequestId id = engineId();
    return done(answer.add("code", id == 0 ? kInvalidHandle : session->status(id)));
  }
  if (verb == link::kValue) {
    const RequestId id = engineId();
    const std::string field = in.text("field");
    std::string value;
    const std::int32_t code =
        id == 0 || !in.ok ? kInvalidHandle : session->responseValue(id, field, &value);
    answer.add("code", code);
    if (code == kOk) answer.add("value", value);
    return done(answer);
  }
  if (verb == link::kCount) {
    const RequestId id = engineId();
    return done(answer.add("count", id == 0 ? 0 : session->responseValueCount(id)));
  }
  if (verb == link::kPop) {
    const RequestId id = engineId();
    Field field;
    const std::int32_t code =
        id == 0 || !in.ok ? kInvalidHandle : session->popResponseValue(id, &field);
    answer.add("code", code);
    if (code == kOk) answer.add("name", field.name).add("value", field.value);
    return done(answer);
  }
  if (verb == link::kQueue) return done(answer.add("count", session->responseCount()));
  if (verb == link::kNext) {
    // An engine id with no library id, 0 included, is answered as id 0.
    const RequestId id = session->nextResponse();
    auto found = byEngine_.find(id);
    return done(answer.add("id", found == byEngine_.end() ? 0 : found->second));
  }
  if (verb == link::kPair) {
    StatusPair pair;
    const std::int32_t code = session->printerStatus(&pair);
    answer.add("code", code);
    if (code == kOk) answer.add("global", pair.global).add("printer", pair.printer);
    return done(answer);
  }
  if (verb == link::kDial || verb == link::kModem) {
    ModemSettings modem;
    // enabled must be 0 or 1. If it is missing, in.ok turns false and the frame ends below without
    // reaching the session.
    modem.enabled = in.number("enabled", 0, 1) == 1;
    modem.init = in.text("init");
    modem.dial = in.text("dial");
    if (!in.ok) return done(std::nullopt);
    if (verb == link::kDial) return done(answer.add("code", session->modemDial(modem)));
    return done(answer.add("state", session->modemStatus(modem)));
  }
  // Any other verb breaks the protocol and ends the connection.
  in.ok = false;
  in.error = "an unknown verb " + verb;
  return done(std::nullopt);
}

} // namespace talmer::printer
