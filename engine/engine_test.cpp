// The engine on a clock driven by hand: what a program sees is decided by
// nominal times alone.
#include "connection/talmer.h"
#include "engine/engine.h"
#include "model/printer_status.h"
#include "model/printer_test_support.h"
#include "model/status_codes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace talmer {
namespace {

using testing::fixLocalTime;

// Parses script text and fails the test on any parse error; gtest evaluates the streamed message
// only when the check fails, so errors.front() is read only when the list is non-empty.
std::shared_ptr<const Script> script(std::string_view text) {
  ParsedScript parsed = parseScript(text);
  EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front();
  return std::make_shared<const Script>(std::move(parsed.script));
}

class EngineTest : public ::testing::Test {
protected:
  /// Switches the printer on with its own script and, when given, its own
  /// serial settings.
  void start(std::string_view printerScript = "",
             std::optional<std::string> serial = std::nullopt) {
    // The printer's clock is the fixture's ManualClock, so the tests move nominal time only by
    // advancing it or by waiting on a session.
    EngineConfig config;
    config.clock = clock_;
    config.script = script(printerScript);
    config.serialSettings = std::move(serial);
    // Starts at -1, so a start that never sets the error still fails the ASSERT, which returns
    // from this helper only and leaves engine_ null.
    std::int32_t error = -1;
    engine_ = Engine::start(config, &error);
    ASSERT_EQ(error, kOk);
  }

  /// A program opens it with the default serial settings and a script.
  std::unique_ptr<Session> connect(std::string_view sessionScript = "",
                                   std::int32_t *error = nullptr) {
    // Lets callers that don't check the failure pass no error pointer.
    std::int32_t ignored = 0;
    // The default port matches the printer's serial settings when a test gives them, and any valid
    // line is accepted when it doesn't.
    PortSettings port{FPD_DEVICE_SERIAL, "COM1,9600,8,N,1,H", ""};
    return engine_->connect(
        port, script(sessionScript),
        [this](std::uint32_t value) { heard_.push_back(value); },
        error != nullptr ? error : &ignored);
  }

  // Creates a request and posts it normally, failing the test if either step is refused; the
  // request is only queued, and a wait or status call decides its outcome.
  RequestId posted(Session &session, const std::string &name,
                   const std::string &paramList) {
    const RequestId id = session.create(name, paramList);
    EXPECT_NE(id, 0u) << name;
    EXPECT_EQ(session.post(id, FPD_POST_NORMAL), kOk);
    return id;
  }

  // Shared with the engine through EngineConfig, so advancing it here moves the time the engine's
  // worker and timed changes see.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<Engine> engine_;
  // Every value the session's status listener hears, in order.
  std::vector<std::uint32_t> heard_;
};

// "papfeed busy 25000" waited on in slices of 10000 ms: the first two run
// out, the third sees it done, whatever the threads did meanwhile.
TEST_F(EngineTest, AWaitSeesTheRequestDoneWhenItsTimeFitsInTheTimeWaited) {
  // Each wait moves the clock by the full slice it waited, so two waits of 10000 bring it to
  // 20000; the third reaches the request's end at 25000 and stops there.
  start();
  auto session = connect("papfeed busy 25000");
  const RequestId id = posted(*session, "papfeed", "ln,1");
  EXPECT_EQ(session->status(id), kNotCompleted);
  EXPECT_EQ(session->wait(id, 10000), kWaitNoResponse);
  EXPECT_EQ(session->wait(id, 10000), kWaitNoResponse);
  EXPECT_EQ(clock_->now(), 20000u);
  EXPECT_EQ(session->wait(id, 10000), kOk);
  EXPECT_EQ(clock_->now(), 25000u); // the wait lasted until it was done
  EXPECT_EQ(session->status(id), kOk);
}

// With 1000 ms per papfeed, the first finishes at 1000 and the second at 2000, so the second can't
// be done after 1500 ms and is done after 500 ms more.
TEST_F(EngineTest, RequestsAreCarriedOutOneAfterAnother) {
  start();
  auto session = connect("papfeed busy 1000");
  const RequestId first = posted(*session, "papfeed", "ln,1");
  const RequestId second = posted(*session, "papfeed", "ln,1");
  EXPECT_EQ(session->wait(second, 1500), kWaitNoResponse); // due at 2000
  EXPECT_EQ(session->status(first), kOk);                  // due at 1000
  EXPECT_EQ(session->wait(second, 500), kOk);
}

// A program that never enables notifications meets the script's faults: they
// count from the opening.
TEST_F(EngineTest, TimedFaultsCountFromTheOpening) {
  // The first papfeed ends at 35 ms, and advancing 70 brings the clock to 105, past the paper-out
  // at 100; a further 200 passes the paper-in at 300.
  start();
  auto session = connect("at 100 paper out\nat 300 paper in");
  EXPECT_EQ(session->wait(posted(*session, "papfeed", "ln,1"), 60), kOk);
  EXPECT_EQ(clock_->now(), 35u); // 10 ms and a line of 25 ms
  clock_->advance(70);
  const RequestId refused = posted(*session, "papfeed", "ln,1");
  EXPECT_EQ(session->wait(refused, 100), kOk);
  EXPECT_EQ(session->status(refused), kPaperOut);
  StatusPair pair;
  ASSERT_EQ(session->printerStatus(&pair), kOk);
  EXPECT_EQ(pair.global, kGlobalCannotPrint);
  EXPECT_EQ(pair.printer, kPrinterPaperOut);
  clock_->advance(200);
  ASSERT_EQ(session->printerStatus(&pair), kOk);
  EXPECT_EQ(pair.printer, 0);
  // Each change was heard, in order, although nobody asked for them.
  EXPECT_EQ(heard_, (std::vector<std::uint32_t>{0x00010001, 0x00000000}));
}

// Both changes at 0 take effect during connect, so the listener has heard both before connect
// returns.
TEST_F(EngineTest, ChangesAtZeroAreHeardBeforeTheOpeningReturns) {
  start();
  auto session = connect("at 0 status 1 2\nat 0 cover open");
  EXPECT_EQ(heard_, (std::vector<std::uint32_t>{0x00010002, 0x00010002}));
}

// The status query's answers chosen one by one; a scripted pair is reported
// but refuses nothing.
TEST_F(EngineTest, EachStatusQueryMayHaveItsOwnAnswer) {
  // "status 3 4" is the default answer, and only the 2nd and 3rd queries are overridden; the 4th
  // falls back to the default, and the papfeed still succeeds because the scripted pair refuses
  // nothing.
  start();
  auto session = connect("status 3 4\nstatus#2 fail 0x10015\nstatus#3 5 6");
  StatusPair pair;
  EXPECT_EQ(session->printerStatus(&pair), kOk);
  EXPECT_EQ(pair.printer, 4);
  pair = {9, 9};
  EXPECT_EQ(session->printerStatus(&pair), kPrinterNotAnswering);
  EXPECT_EQ(pair.printer, 9); // left as it was
  EXPECT_EQ(session->printerStatus(&pair), kOk);
  EXPECT_EQ(pair.printer, 6);
  EXPECT_EQ(session->printerStatus(&pair), kOk);
  EXPECT_EQ(pair.printer, 4);
  const RequestId sold = posted(*session, "papfeed", "ln,1");
  EXPECT_EQ(session->wait(sold, 1000), kOk);
  EXPECT_EQ(session->status(sold), kOk);
}

// Closing the first session frees the printer, and the error is reset to kOk on the successful
// connect.
TEST_F(EngineTest, OneProgramAtATime) {
  start();
  std::int32_t error = -1;
  auto first = connect("", &error);
  ASSERT_TRUE(first);
  EXPECT_FALSE(connect("", &error));
  EXPECT_EQ(error, kPrinterBusy);
  first->close();
  EXPECT_TRUE(connect("", &error));
  EXPECT_EQ(error, kOk);
}

// Port name and flow control may differ; baud, data bits, parity and stop bits must match the
// printer's, and a baud of 9601 is rejected as invalid before it is compared.
TEST_F(EngineTest, APortMustMatchThePrinters) {
  start("", "COM1,9600,8,N,1,H");
  struct Case {
    PortSettings port;
    std::int32_t error;
  };
  const Case cases[] = {
      {{FPD_DEVICE_SERIAL, "COM1,9600,8,N,1,H", ""}, kOk},
      {{FPD_DEVICE_SERIAL, "COM7,9600,8,N,1,N", ""}, kOk}, // port and flow: any
      {{FPD_DEVICE_SERIAL, "COM1,19200,8,N,1,H", ""}, kPrinterNotAnswering},
      {{FPD_DEVICE_SERIAL, "COM1,9600,7,N,1,H", ""}, kPrinterNotAnswering},
      {{FPD_DEVICE_SERIAL, "COM1,9600,8,E,1,H", ""}, kPrinterNotAnswering},
      {{FPD_DEVICE_SERIAL, "COM1,9600,8,N,2,H", ""}, kPrinterNotAnswering},
      {{FPD_DEVICE_SERIAL, "COM1,9601,8,N,1,H", ""}, kBadSerialSettings},
      {{FPD_DEVICE_USB, "", "VP0001"}, kOk},
      {{FPD_DEVICE_USB, "", "VP0002"}, kUsbDeviceNotFound},
  };
  // A null script and a null listener are accepted, and each session is destroyed at the end of
  // its pass, before the next case connects.
  for (const Case &c : cases) {
    std::int32_t error = -1;
    auto session = engine_->connect(c.port, nullptr, nullptr, &error);
    EXPECT_EQ(error, c.error) << c.port.comSettings << c.port.usbSerial;
    EXPECT_EQ(session != nullptr, c.error == kOk);
  }
}

// The printer's own script counts from when it was switched on; a session's
// timed changes end with the session.
TEST_F(EngineTest, ASessionsChangesEndWithIt) {
  // The session is closed at 0, before its paper-out at 500, so the paper stays in; the printer's
  // cover-open at 1000 still fires.
  start("at 1000 cover open");
  auto session = connect("at 500 paper out");
  session->close();
  clock_->advance(2000);
  const EngineSnapshot snap = engine_->snapshot();
  EXPECT_FALSE(snap.paperOut);
  EXPECT_TRUE(snap.coverOpen);
  EXPECT_FALSE(snap.connected);
}

// A panel asks for the state often; the memory is copied only when it changed.
TEST_F(EngineTest, SnapshotsShareAnUnchangedMemory) {
  // Opening the cover changes no memory, so both snapshots hold the same pointer.
  start();
  const EngineSnapshot first = engine_->snapshot();
  engine_->setCoverOpen(true);
  const EngineSnapshot second = engine_->snapshot();
  ASSERT_NE(first.memory, nullptr);
  EXPECT_EQ(first.memory, second.memory);
  EXPECT_TRUE(second.coverOpen);
}

// The script applied at 5000 opens the cover at 5100, not at 100; the cover is closed again before
// the papfeed so that only the "papfeed status 4" rule decides its kOutOfRange.
TEST_F(EngineTest, ScriptsAppliedLaterCountFromThen) {
  start();
  auto session = connect();
  clock_->advance(5000);
  engine_->applyScript(*script("at 100 cover open\npapfeed status 4"));
  EXPECT_FALSE(engine_->snapshot().coverOpen);
  clock_->advance(100);
  EXPECT_TRUE(engine_->snapshot().coverOpen);
  engine_->setCoverOpen(false);
  const RequestId id = posted(*session, "papfeed", "ln,1");
  EXPECT_EQ(session->wait(id, 1000), kOk);
  EXPECT_EQ(session->status(id), kOutOfRange);
}

// Polls at 0, 1000, 2000, 3000 and 4000 ms see the call's progress rise to 100 and stay there;
// settings that aren't a modem's give -1.
TEST_F(EngineTest, AnIncomingCallFollowsTheClockAndThePolls) {
  start();
  auto session = connect();
  const ModemSettings modem{true, "ATZ", "ATD123"};
  std::vector<std::int32_t> states;
  for (int poll = 0; poll < 5; ++poll) {
    states.push_back(session->modemStatus(modem));
    clock_->advance(1000);
  }
  EXPECT_EQ(states, (std::vector<std::int32_t>{0, 10, 50, 100, 100}));
  EXPECT_EQ(session->modemStatus({false, "ATZ", "ATD123"}), -1);
}

// The dial itself advances the clock by 1500 ms before it returns.
TEST_F(EngineTest, DiallingTakesItsTime) {
  start();
  auto session = connect();
  EXPECT_EQ(session->modemDial({true, "ATZ", "ATD123"}), kOk);
  EXPECT_EQ(clock_->now(), 1500u);
  EXPECT_EQ(session->modemStatus({true, "ATZ", "ATD123"}), FPD_MODEM_CONNECTED);
  EXPECT_EQ(session->modemDial({true, "ATZ", "X"}), kBadModemCommand);
  EXPECT_EQ(session->modemDial({false, "ATZ", "ATD123"}), kNotAModem);
}

// The printer's own rules and changes to come, and the program's, as lines;
// clearing drops the printer's own, and what they did stays.
TEST_F(EngineTest, TheScriptsInForceAreListedAndThePrintersOwnCleared) {
  // At 550 ms the repeating status fired once, at 500, so its next firing is at 600 (50 from now)
  // with two left; the paper-out at 1000 is 450 away, and the program's cover-open at 2000 is 1450
  // away.
  start("trend status 32");
  engine_->applyScript(
      *script("at 1000 paper out\nat 500 status 1 2 every 100 times 3"));
  auto session = connect("papfeed#2 wait 0x10001 times 2\nat 2000 cover open");
  clock_->advance(550);
  ScriptListing listed = engine_->scriptListing();
  EXPECT_EQ(listed.rules, (std::vector<std::string>{"trend status 32"}));
  EXPECT_EQ(listed.pending,
            (std::vector<std::string>{"at 50 status 1 2 every 100 times 2",
                                      "at 450 paper out"}));
  // The hex fault code is listed in decimal, 0x10001 being 65537.
  EXPECT_EQ(listed.program, (std::vector<std::string>{"papfeed#2 wait 65537 times 2",
                                                      "at 1450 cover open"}));

  // Reaching 1000 fires the paper-out, which clearScript leaves in place; dropping the "trend
  // status 32" rule lets the trend below finish with kOk.
  clock_->advance(450); // the paper runs out
  engine_->clearScript();
  listed = engine_->scriptListing();
  EXPECT_TRUE(listed.rules.empty());
  EXPECT_TRUE(listed.pending.empty());
  EXPECT_EQ(listed.program.size(), 2u);
  EXPECT_TRUE(engine_->snapshot().paperOut);
  engine_->setPaperOut(false);
  const RequestId trinit = posted(*session, "trinit", "bm,0");
  posted(*session, "trline", "na,Towar A\nvt,0\npr,100");
  const RequestId trend = posted(*session, "trend", "to,100");
  EXPECT_EQ(session->wait(trend, 10000), kOk);
  EXPECT_EQ(session->status(trinit), kOk);
  EXPECT_EQ(session->status(trend), kOk);
}

// Switched off and on in the middle of a receipt: it is cancelled and
// printed so; the program stays connected and starts again.
TEST_F(EngineTest, APowerCycleCancelsWhatWasOpenAndGivesTheReadyPrinter) {
  // The printer's own cover-open at 5000 is dropped by the power cycle, so advancing 6000
  // afterwards leaves the cover closed.
  start("at 5000 cover open");
  std::vector<std::string> printed;
  engine_->setObserver({[&](const PrintoutLines &lines) {
                          printed.insert(printed.end(), lines.begin(), lines.end());
                        },
                        nullptr, nullptr});
  auto session = connect();
  posted(*session, "trinit", "bm,0");
  const RequestId line = posted(*session, "trline", "na,Towar A\nvt,0\npr,100");
  // Waiting on the trline also covers the trinit before it, since requests run in order.
  EXPECT_EQ(session->wait(line, 10000), kOk);
  engine_->setPaperOut(true);
  EXPECT_EQ(engine_->snapshot().open.kind, "receipt");
  // The observer has been given every line printed so far, and those are exactly the open
  // receipt's lines.
  EXPECT_EQ(engine_->snapshot().open.lines.size(), printed.size());

  engine_->powerCycle();
  EngineSnapshot snap = engine_->snapshot();
  EXPECT_EQ(snap.open.kind, "");
  EXPECT_FALSE(snap.paperOut);
  EXPECT_EQ(snap.memory->day.cancelled, 1);
  EXPECT_TRUE(engine_->scriptListing().pending.empty());
  EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [](const std::string &l) {
    return l.find("*** PARAGON ANULOWANY ***") != std::string::npos;
  }));
  // The power cycle closed the receipt, so a line sent afterwards has no transaction to join.
  const RequestId refused = posted(*session, "trline", "na,Towar A\nvt,0\npr,100");
  EXPECT_EQ(session->wait(refused, 10000), kOk);
  EXPECT_EQ(session->status(refused), kNoTransaction);
  clock_->advance(6000);
  EXPECT_FALSE(engine_->snapshot().coverOpen);
}

// One completed receipt makes the memory differ from a new one, so the later equality with
// FiscalMemory{} shows that renew really emptied it.
TEST_F(EngineTest, ANewPrinterIsRefusedWhileAProgramHoldsIt) {
  start();
  auto session = connect();
  posted(*session, "trinit", "bm,0");
  posted(*session, "trline", "na,Towar A\nvt,0\npr,100");
  const RequestId trend = posted(*session, "trend", "to,100");
  ASSERT_EQ(session->wait(trend, 10000), kOk);
  EXPECT_EQ(engine_->snapshot().memory->receiptNumber, 1);
  EXPECT_EQ(engine_->renew(), kPrinterBusy);
  session->close();
  EXPECT_EQ(engine_->renew(), kOk);
  EXPECT_EQ(*engine_->snapshot().memory, FiscalMemory{});
}

TEST_F(EngineTest, TheClockIsSetAndMovedOnWithoutAProgram) {
  // 23:50 on 2024-02-28 plus 1455 minutes, which is 24 h 15 min, gives 2024-02-29 23:50 plus 15
  // min, so 2024-03-01 00:05, since 2024 is a leap year; the invalid 30 February leaves that
  // unchanged.
  fixLocalTime("2010-01-01 16:09:30");
  start();
  EXPECT_EQ(engine_->setClock("2024-02-28 23:50"), kOk);
  EXPECT_EQ(engine_->moveClock(24 * 60 + 15), kOk);
  EXPECT_EQ(engine_->setClock("2024-02-30 10:00"), kBadDate);
  EXPECT_EQ(engine_->snapshot().clock, "2024-03-01 00:05");
  auto session = connect();
  const RequestId rtcget = session->create("rtcget", std::nullopt);
  ASSERT_EQ(session->post(rtcget, FPD_POST_NORMAL), kOk);
  ASSERT_EQ(session->wait(rtcget, 10000), kOk);
  std::string minute;
  // rtcget's "da" field separates date and time with a comma instead of the space that setClock
  // takes.
  EXPECT_EQ(session->responseValue(rtcget, "da", &minute), kOk);
  EXPECT_EQ(minute, "2024-03-01,00:05");
  posted(*session, "trinit", "bm,0");
  // Waiting on the papfeed posted after trinit ensures the receipt is open before setClock is
  // tried.
  const RequestId open = posted(*session, "papfeed", "ln,1");
  ASSERT_EQ(session->wait(open, 10000), kOk);
  EXPECT_EQ(engine_->setClock("2024-03-01 10:00"), kTransactionOpen);
}

// A stopped printer answers no more, and blocks nobody.
TEST_F(EngineTest, ASessionOfAStoppedPrinterFailsAtOnce) {
  // After stop, wait returns kInvalidHandle at once instead of waiting out its 10000 ms, create
  // yields 0 and post is refused.
  start();
  auto session = connect();
  const RequestId id = posted(*session, "papfeed", "ln,1");
  engine_->stop();
  EXPECT_EQ(session->wait(id, 10000), kInvalidHandle);
  EXPECT_EQ(session->create("papfeed", std::nullopt), 0u);
  EXPECT_NE(session->post(id, FPD_POST_NORMAL), kOk);
}

} // namespace
} // namespace talmer
