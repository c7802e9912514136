// talmer_printer end to end: the programs against a printer process started
// on free ports, its port rules, its link's faults, its HTTP API, and its
// command line. The programs may be the Windows build (under Wine); the
// printer is always this build's own.
#include "e2e/harness.h"
#include "e2e/printer.h"
#include "e2e/test_folder.h"
#include "link/frame.h"
#include "link/protocol.h"
#include "platform/socket.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

constexpr const char *kSettings = "COM1,9600,8,N,1,H";

/// An answer of the panel, as it came.
struct Answer {
  int status = -1; ///< -1: no answer
  std::string head, body;

  /// The value of a header of the answer; empty when there is none.
  std::string header(const std::string &name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

/// Sends the text to HOST:PORT and reads the answer until the server closes
/// the connection.
std::string talk(const std::string &address, const std::string &text,
                 int timeoutMs = 30000) {
  std::string host;
  std::uint16_t port = 0;
  platform::splitAddress(address, &host, &port);
  const platform::Socket s = platform::connectTcp(host, port, 5000);
  if (s == platform::kNoSocket) return std::string();
  platform::sendAll(s, text.data(), text.size());
  std::string got;
  char buffer[4096];
  long n;
  while ((n = platform::receiveSome(s, buffer, sizeof buffer, timeoutMs)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  platform::closeSocket(s);
  return got;
}

/// A request to the panel, as curl would send it, with these header lines
/// more ("Name: value"); "Host: ..." among them replaces the panel's own.
Answer request(const std::string &address, const std::string &method,
               const std::string &target, const std::string &body = std::string(),
               const std::vector<std::string> &headers = {}) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  bool host = false;
  for (const std::string &line : headers) {
    text += line + "\r\n";
    host = host || line.rfind("Host:", 0) == 0;
  }
  if (!host) text += "Host: " + address + "\r\n";
  text += "Connection: close\r\n";
  if (method != "GET")
    text +=
        "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n";
  text += "\r\n" + body;
  const std::string got = talk(address, text);
  Answer answer;
  const std::size_t end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
  answer.status = std::atoi(got.c_str() + 9);
  answer.head = got.substr(0, end + 2);
  answer.body = got.substr(end + 4);
  return answer;
}

nlohmann::json state(const e2e::Printer &printer) {
  const Answer answer = request(printer.panel(), "GET", "/api/state");
  if (answer.status != 200) return nlohmann::json();
  return nlohmann::json::parse(answer.body);
}

std::string roll(const e2e::Printer &printer) {
  return request(printer.panel(), "GET", "/api/roll").body;
}

int post(const e2e::Printer &printer, const std::string &path, const std::string &body,
         std::string *answer = nullptr) {
  const Answer got = request(printer.panel(), "POST", path, body);
  if (answer != nullptr) *answer = got.body;
  return got.status;
}

/// A run of a program against the printer.
e2e::Run over(const e2e::Printer &printer, const std::string &program,
              std::vector<std::string> args = {"SERIAL", kSettings},
              std::string input = "", std::string script = "") {
  e2e::Run run;
  run.program = program;
  run.args = std::move(args);
  run.input = std::move(input);
  run.script = std::move(script);
  run.env = {{"TALMER_PRINTER", printer.link()}};
  return run;
}

std::size_t count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

/// A connection of the test's own to the printer's link.
platform::Socket connectLink(const e2e::Printer &printer) {
  std::string host;
  std::uint16_t port = 0;
  if (!platform::splitAddress(printer.link(), &host, &port)) return platform::kNoSocket;
  return platform::connectTcp(host, port, 5000);
}

/// Reads until the printer ends the connection (or resets it); false when it
/// is still open after ms.
bool endedByPrinter(platform::Socket s, int ms) {
  char buffer[4096];
  long got = 0;
  while ((got = platform::receiveSome(s, buffer, sizeof buffer, ms)) > 0) {
  }
  return got != -2;
}

/// The entries of a folder of the printer's /proc: its threads, its descriptors.
std::size_t entries(const e2e::Printer &printer, const char *folder) {
  const std::filesystem::path path =
      "/proc/" + std::to_string(printer.pid()) + "/" + folder;
  std::error_code error;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(path, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return n;
}

/// The printer's resident memory in KiB.
long residentKiB(const e2e::Printer &printer) {
  std::ifstream status("/proc/" + std::to_string(printer.pid()) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

/// Waits until done() holds, looking every few milliseconds; false after ms.
bool eventually(const std::function<bool()> &done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// The printer's event stream, followed on a thread of its own: a test waits
/// for what it needs to see instead of for a time.
class Events {
public:
  explicit Events(const e2e::Printer &printer,
                  const std::vector<std::string> &headers = {}) {
    std::string host;
    std::uint16_t port = 0;
    platform::splitAddress(printer.panel(), &host, &port);
    socket_ = platform::connectTcp(host, port, 5000);
    std::string text = "GET /api/events HTTP/1.1\r\nHost: " + printer.panel() + "\r\n";
    for (const std::string &line : headers)
      text += line + "\r\n";
    text += "\r\n";
    platform::sendAll(socket_, text.data(), text.size());
    thread_ = std::thread([this] {
      char buffer[4096];
      long n;
      while ((n = platform::receiveSome(socket_, buffer, sizeof buffer, -1)) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
    });
    if (headers.empty()) {
      EXPECT_TRUE(waitFor(": talmer_printer")); // the stream is open
    }
  }
  ~Events() {
    platform::shutdownSocket(socket_);
    thread_.join();
    platform::closeSocket(socket_);
  }

  /// Waits until the stream has carried the text (after what was seen before).
  bool waitFor(const std::string &what, int seconds = 30) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool seen = changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      return text_.find(what, from_) != std::string::npos;
    });
    if (seen)
      from_ = text_.find(what, from_) + what.size();
    else
      ADD_FAILURE() << "the event stream carried no \"" << what << "\" in:\n"
                    << text_.substr(from_);
    return seen;
  }

private:
  platform::Socket socket_ = platform::kNoSocket;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::size_t from_ = 0;
};

// ---- The programs over the link ---------------------------------------------------

TEST(PrinterProcess, KeepsTheReceiptsOfOneProgramAfterAnother) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const e2e::Result first = e2e::run(over(printer, "plain_receipt"));
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, "Printer status D:0, P0\n");
  EXPECT_NE(roll(printer).find("Bułka Standardowa"), std::string::npos);
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["receiptNumber"], 2);
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 2u);
}

TEST(PrinterProcess, KeepsItsMemoryAcrossItsOwnRuns) {
  const e2e::TestFolder folder;
  const std::vector<std::string> files{"--state", folder.file("memory"), "--paper",
                                       folder.file("roll")};
  {
    e2e::Printer printer(files);
    ASSERT_TRUE(printer.started()) << printer.errors();
    EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
    EXPECT_EQ(printer.stop(), 0); // SIGTERM: a clean end
  }
  e2e::Printer printer(files);
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
  EXPECT_EQ(count(roll(printer), "Paragon nr 1 "),
            1u); // the roll so far, from its file
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["receiptNumber"], 2);
  EXPECT_NE(e2e::fileContent(folder.file("memory")).find("receipt-number 2\n"),
            std::string::npos);
}

// The memory file is held by its printer while it runs, on Windows as on Linux:
// a second printer on it is not switched on, and the first goes on.
TEST(PrinterProcess, ASecondPrinterOnTheSameMemoryIsRefused) {
  const e2e::TestFolder folder;
  e2e::Printer first({"--state", folder.file("memory")});
  ASSERT_TRUE(first.started()) << first.errors();
  e2e::Printer second({"--state", folder.file("memory")});
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.stop(), 1);
  EXPECT_NE(second.errors().find("the printer can't be switched on: 0x10018"),
            std::string::npos)
      << second.errors();
  EXPECT_EQ(e2e::run(over(first, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(first.stop(), 0);
  e2e::Printer third({"--state", folder.file("memory")});
  EXPECT_TRUE(third.started()) << third.errors();
}

// ---- The port rules -----------------------------------------------------------------

TEST(PrinterPort, OneProgramAtATimeAndAProgramGoneFreesItAtOnce) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  Events events(printer);
  {
    e2e::Process holder(over(printer, "fiscal_menu"));
    ASSERT_TRUE(holder.waitForOutput("(19) "));
    const e2e::Result second = e2e::run(over(printer, "plain_receipt"));
    EXPECT_EQ(second.exitCode, 4);
    EXPECT_EQ(second.out, e2e::cp1250("Error Opening device: 0x10018 Drukarka jest "
                                      "zajęta przez inny program\n"));
    holder.kill(); // the program dies with the printer open
    EXPECT_TRUE(events.waitFor("\"connected\":false"));
  }
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

TEST(PrinterPort, ALineThatDoesNotMatchThePrintersGetsNoAnswer) {
  e2e::Printer printer({"--serial", kSettings, "--usb", "VP0042"});
  ASSERT_TRUE(printer.started()) << printer.errors();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out; ///< UTF-8
  };
  const Case cases[] = {
      {{"SERIAL", "COM2,9600,8,N,1,N"}, 0, "Printer status D:0, P0\n"},
      {{"SERIAL", "COM1,19200,8,N,1,H"},
       4,
       "Error Opening device: 0x10015 Drukarka nie odpowiada\n"},
      {{"SERIAL", "COM1,9600,7,E,1,H"},
       4,
       "Error Opening device: 0x10015 Drukarka nie odpowiada\n"},
      {{"SERIAL", "COM1,9601,8,N,1,H"},
       4,
       "Error Opening device: 0x10008 Błędne ustawienia portu szeregowego\n"},
      {{"USB", "VP0042"}, 0, "Devices: VP0042\nPrinter status D:0, P0\n"},
      {{"USB", "VP0001"},
       4,
       "Devices: VP0042\nError Opening device: 0x1000a Nie znaleziono urządzenia USB "
       "o tym numerze\n"},
  };
  for (const Case &c : cases) {
    const e2e::Result result = e2e::run(over(printer, "plain_receipt", c.args));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[1];
    EXPECT_EQ(result.out, e2e::cp1250(c.out)) << c.args[1];
  }
}

// A program that opened the printer and says nothing more holds it, past the
// time a frame is given, as a program holding a real port does; the panel
// ends its connection, as pulling its plug, and another program prints.
TEST(PrinterPort, ASilentProgramHoldsThePrinterUntilThePanelEndsIt) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(request(printer.panel(), "DELETE", "/api/program").status, 409);
  const platform::Socket silent = connectLink(printer);
  ASSERT_NE(silent, platform::kNoSocket);
  talmer::link::Frame open;
  open.verb = "OPEN";
  open.seq = 1;
  open.add("version", 1).add("type", 1).add("com", kSettings).add("usb", "");
  open.add("script", "").add("program", "silent");
  const std::string bytes = talmer::link::encode(open);
  ASSERT_TRUE(platform::sendAll(silent, bytes.data(), bytes.size()));
  char buffer[256];
  ASSERT_GT(platform::receiveSome(silent, buffer, sizeof buffer, 10000), 0);
  EXPECT_EQ(state(printer)["program"], "silent");
  // Longer than a frame may take: silence between frames is no fault.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  const e2e::Result busy = e2e::run(over(printer, "plain_receipt"));
  EXPECT_EQ(busy.exitCode, 4);
  EXPECT_NE(busy.out.find("0x10018"), std::string::npos) << busy.out;
  const Answer ended = request(printer.panel(), "DELETE", "/api/program");
  ASSERT_EQ(ended.status, 200);
  EXPECT_EQ(nlohmann::json::parse(ended.body)["connected"], false);
  EXPECT_TRUE(endedByPrinter(silent, 2000));
  platform::closeSocket(silent);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 1u);
}

// Once the library knows that its connection has ended, a request's
// creation fails at once with 0x10019, as every call does.
TEST(PrinterPort, CreationFailsAtOnceOnceTheConnectionHasEnded) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  e2e::Process menu(over(printer, "fiscal_menu"));
  ASSERT_TRUE(menu.waitForOutput(e2e::cp1250("Wybierz opcję i naciśnij ENTER\n")));
  EXPECT_EQ(request(printer.panel(), "DELETE", "/api/program").status, 200);
  menu.write("7\n0\n");
  const e2e::Result result = menu.finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(std::find(result.trace.begin(), result.trace.end(),
                      "FPD_CreateRequestEx(device1, \"trinit\", \"bm,0\") = null"),
            result.trace.end());
  EXPECT_NE(std::find(result.trace.begin(), result.trace.end(),
                      "FPD_GetError(device1) = 65561"),
            result.trace.end());
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 0u);
}

// An address where something listens but never answers: the opening gives up
// in its time, as on a line to a printer that is off.
TEST(PrinterPort, APrinterThatDoesNotAnswerFailsTheOpening) {
  std::uint16_t port = 0;
  const platform::Socket silent = platform::listenTcp("127.0.0.1", 0, &port);
  ASSERT_NE(silent, platform::kNoSocket);
  e2e::Run run;
  run.program = "plain_receipt";
  run.args = {"SERIAL", kSettings};
  run.env = {{"TALMER_PRINTER", "127.0.0.1:" + std::to_string(port)}};
  const e2e::Result result = e2e::run(run);
  platform::closeSocket(silent);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.out,
            e2e::cp1250("Error Opening device: 0x10015 Drukarka nie odpowiada\n"));
}

// An address that isn't one, or where nothing listens: one line says which.
TEST(PrinterPort, AnAddressWithoutAPrinterIsSaidWithItsVariable) {
  std::uint16_t port = 0;
  const platform::Socket taken = platform::listenTcp("127.0.0.1", 0, &port);
  ASSERT_NE(taken, platform::kNoSocket);
  platform::closeSocket(taken); // a port where nothing listens now
  const std::string free = "127.0.0.1:" + std::to_string(port);
  const std::pair<std::string, std::string> cases[] = {
      {"garbage", "libtalmer: TALMER_PRINTER=garbage: not HOST:PORT of a printer "
                  "process (talmer_printer prints its link's)\n"},
      {free, "libtalmer: TALMER_PRINTER=" + free +
                 ": nothing answers there; is talmer_printer running, listening on "
                 "it?\n"}};
  for (const auto &[address, said] : cases) {
    e2e::Run run;
    run.program = "plain_receipt";
    run.args = {"SERIAL", kSettings};
    run.env = {{"TALMER_PRINTER", address}};
    const e2e::Result result = e2e::run(run);
    EXPECT_EQ(result.exitCode, 4) << address;
    EXPECT_EQ(result.err.substr(0, said.size()), said) << result.err;
    EXPECT_EQ(count(result.err, "TALMER_PRINTER="), 1u) << result.err;
  }
}

// ---- The printer's own faults ------------------------------------------------------

TEST(PrinterFaults, PaperOutFromTheApiRefusesTheReceipt) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(post(printer, "/api/paper", "out"), 200);
  const e2e::Result refused = e2e::run(over(printer, "plain_receipt"));
  EXPECT_EQ(refused.out, "Printer status D:1, P1\n");
  EXPECT_EQ(roll(printer), "");
  EXPECT_EQ(state(printer)["receiptNumber"], 0);
  EXPECT_EQ(post(printer, "/api/paper", "in\n"), 200);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).out, "Printer status D:0, P0\n");
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 1u);
}

TEST(PrinterFaults, ACoverOpenedWhileStatusEventWatchesIsSeen) {
  e2e::Printer printer({}, 1);
  ASSERT_TRUE(printer.started()) << printer.errors();
  e2e::Run run = over(printer, "status_event");
  run.timeScale = 1; // its waits last a real second each
  e2e::Process watcher(run);
  ASSERT_TRUE(watcher.waitForOutput("Oczekuje"));
  EXPECT_EQ(post(printer, "/api/cover", "open"), 200);
  EXPECT_TRUE(watcher.waitForOutput("Printer status D: 1, P: 2\n"));
  watcher.kill();
}

// The cable pulled while fiscal_menu waits for "trline": its status line and
// prompt, the status query failing; the cable back and T: the receipt is
// done, once.
TEST(PrinterFaults, TheCablePulledDuringAWaitAndPluggedBack) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string prompt = e2e::cp1250(
      "Nie otrzymano odpowiedzi na polecenie, czy czekać dalej (T/N + ENTER)\n");
  // trline takes 20 s of the printer's time: the first wait runs out.
  e2e::Process menu(over(printer, "fiscal_menu", {"SERIAL", kSettings}, "7\n",
                         "trline busy 20000\n"));
  ASSERT_TRUE(menu.waitForOutput(prompt));
  EXPECT_EQ(post(printer, "/api/link", "unplugged"), 200);
  menu.write("T\n");
  // The wait runs out, the status query fails, the status line and the
  // prompt come again.
  ASSERT_TRUE(menu.waitForOutput(e2e::cp1250("Błąd: 65557 - Drukarka nie odpowiada\n") +
                                 "Status drukarki - Drukarka: 0, Mechanizm: 0\n" +
                                 prompt));
  EXPECT_EQ(post(printer, "/api/link", "plugged"), 200);
  menu.write("T\n0\n");
  const e2e::Result result = menu.finish();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(count(result.out, prompt), 2u);
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 1u);
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

// The cable pulled before a receipt starts: its requests are made and posted
// in the program's library, the first wait runs out, and fiscal_menu asks
// whether to wait on; the cable back and T: the receipt prints, once.
TEST(PrinterFaults, TheCablePulledBeforeAReceiptAndPluggedBack) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string prompt = e2e::cp1250(
      "Nie otrzymano odpowiedzi na polecenie, czy czekać dalej (T/N + ENTER)\n");
  e2e::Process menu(over(printer, "fiscal_menu"));
  ASSERT_TRUE(menu.waitForOutput(e2e::cp1250("Wybierz opcję i naciśnij ENTER\n")));
  EXPECT_EQ(post(printer, "/api/link", "unplugged"), 200);
  menu.write("7\n");
  ASSERT_TRUE(menu.waitForOutput(prompt));
  EXPECT_EQ(post(printer, "/api/link", "plugged"), 200);
  menu.write("T\n0\n");
  const e2e::Result result = menu.finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(count(result.out, prompt), 1u) << result.out;
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 1u);
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

// The printer process killed while fiscal_menu waits: the wait fails at once,
// the program goes its failure path and ends by itself.
TEST(PrinterFaults, ThePrinterKilledWhileAProgramWaits) {
  e2e::Printer printer({}, 1);
  ASSERT_TRUE(printer.started()) << printer.errors();
  Events events(printer);
  e2e::Run run = over(printer, "fiscal_menu", {"SERIAL", kSettings}, "7\n0\n",
                      "trline busy 60000\n");
  run.timeScale = 1;
  run.timeoutSeconds = 30;
  e2e::Process menu(run);
  ASSERT_TRUE(events.waitFor("WAIT id=2 ms=10000"));
  printer.kill();
  const e2e::Result result = menu.finish();
  EXPECT_EQ(result.exitCode, 0);
  const std::string lost =
      e2e::cp1250("Błąd: 65561 - Utracono połączenie z drukarką\n");
  EXPECT_GE(count(result.out, lost), 3u); // the wait, the cancel, the status query
}

// ---- A link that isn't one
// -----------------------------------------------------------

TEST(PrinterLink, WhatIsNotAFrameEndsThatConnectionAndTheRestGoesOn) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string cases[] = {
      "garbage\n",
      "POST 1 99999999\n",
      "OPENING 1 0\n",
      "CREATE 1 12\nid,1\nname,x\n", // before OPEN
      "OPEN 1 9\nversion,\\q\n",
      "LIST 1 0\n" + std::string(70000, 'x'),
  };
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(platform::splitAddress(printer.link(), &host, &port));
  for (const std::string &bytes : cases) {
    const platform::Socket s = platform::connectTcp(host, port, 5000);
    ASSERT_NE(s, platform::kNoSocket);
    platform::sendAll(s, bytes.data(), bytes.size());
    // The printer closes the connection: what it answers, then the end.
    char buffer[4096];
    long got = 0;
    while ((got = platform::receiveSome(s, buffer, sizeof buffer, 10000)) > 0) {
    }
    EXPECT_EQ(got, 0) << bytes.substr(0, 20);
    platform::closeSocket(s);
  }
  EXPECT_NE(printer.errors().find("the connection is closed"), std::string::npos);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

// While the cable is pulled, frames wait on the line within a bound of bytes
// too: a few of the largest end that connection, not the printer's memory.
TEST(PrinterLink, FramesOnAPulledCableAreBoundedInBytes) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  ASSERT_EQ(post(printer, "/api/link", "unplugged"), 200);
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(platform::splitAddress(printer.link(), &host, &port));
  const platform::Socket s = platform::connectTcp(host, port, 5000);
  ASSERT_NE(s, platform::kNoSocket);
  talmer::link::Frame large;
  large.verb = "LIST";
  large.add("xx", std::string(2 << 20, 'a'));
  for (std::uint32_t seq = 1; seq <= 9; ++seq) {
    large.seq = seq;
    const std::string bytes = talmer::link::encode(large);
    if (!platform::sendAll(s, bytes.data(), bytes.size())) break;
  }
  char buffer[4096];
  long got = 0;
  while ((got = platform::receiveSome(s, buffer, sizeof buffer, 10000)) > 0) {
  }
  EXPECT_NE(got, -2) << "the connection is still open"; // closed, or reset
  platform::closeSocket(s);
  EXPECT_NE(printer.errors().find("bytes on the line; the connection is closed"),
            std::string::npos)
      << printer.errors();
  ASSERT_EQ(post(printer, "/api/link", "plugged"), 200);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

// Connections that announce a frame of the largest size and never complete
// it end after a few seconds; meanwhile programs print, the printer's
// threads and memory stay bounded, and the connection beyond the bound is
// refused at once.
/// What a printer may grow by while frames hang: bounded, not their sum.
/// ThreadSanitizer's shadow of the memory is several times the memory.
#if defined(__SANITIZE_THREAD__)
constexpr long kGrowthBoundKiB = 1024 << 10;
#else
constexpr long kGrowthBoundKiB = 256 << 10;
#endif

TEST(PrinterLink, FramesNeverCompletedCannotWedgeTheLink) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::size_t threadsBefore = entries(printer, "task");
  // What it grows by: a printer under Wine begins with Wine's own.
  const auto residentBefore = residentKiB(printer);
  const std::string announced = "OPEN 1 " +
                                std::to_string(talmer::link::kMaxBodyBytes) + "\n" +
                                std::string(512 << 10, 'a');
  std::vector<platform::Socket> hanging;
  for (int i = 0; i < 50; ++i) {
    hanging.push_back(connectLink(printer));
    ASSERT_NE(hanging.back(), platform::kNoSocket);
    platform::sendAll(hanging.back(), announced.data(), announced.size());
  }
  // Up to the bound, quiet ones; the one beyond is closed at once, long
  // before the frames' time runs out.
  std::vector<platform::Socket> quiet;
  while (hanging.size() + quiet.size() < 64)
    quiet.push_back(connectLink(printer));
  const platform::Socket beyond = connectLink(printer);
  EXPECT_TRUE(endedByPrinter(beyond, 2000)) << printer.errors();
  platform::closeSocket(beyond);
  EXPECT_NE(printer.errors().find("refused: 64 connections are open"),
            std::string::npos)
      << printer.errors();
  EXPECT_LE(entries(printer, "task"), threadsBefore + 3 * 64);
  EXPECT_LT(residentKiB(printer) - residentBefore, kGrowthBoundKiB);
  // The quiet ones gone, a program prints while the frames hang.
  for (const platform::Socket s : quiet)
    platform::closeSocket(s);
  EXPECT_TRUE(eventually(
      [&] { return entries(printer, "task") <= threadsBefore + 3 * 50; }, 5000));
  const e2e::Result meanwhile = e2e::run(over(printer, "plain_receipt"));
  EXPECT_EQ(meanwhile.exitCode, 0) << meanwhile.out << printer.errors();
  for (const platform::Socket s : hanging) {
    EXPECT_TRUE(endedByPrinter(s, 15000));
    platform::closeSocket(s);
  }
  EXPECT_NE(printer.errors().find("no whole frame within 5 s"), std::string::npos);
  EXPECT_TRUE(
      eventually([&] { return entries(printer, "task") <= threadsBefore + 3; }, 5000))
      << entries(printer, "task") << " threads, " << threadsBefore << " before";
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

// Out of descriptors, a connection that comes is closed with a line, and the
// link goes on accepting.
TEST(PrinterLink, ADescriptorThatCannotBeHadEndsThatConnectionOnly) {
  if (e2e::otherPrinter()) GTEST_SKIP() << "the descriptor limit of a Linux process";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime reads files of its own as a thread starts; out of
  // descriptors it reports a fault that isn't there, and ends the printer.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  rlimit before{};
  ASSERT_EQ(prlimit(printer.pid(), RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit few = before;
  few.rlim_cur = entries(printer, "fd") + 4;
  ASSERT_EQ(prlimit(printer.pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  std::vector<platform::Socket> sockets;
  for (int i = 0; i < 8; ++i)
    sockets.push_back(connectLink(printer));
  EXPECT_TRUE(endedByPrinter(sockets.back(), 2000));
  // Said as the connection is closed.
  EXPECT_TRUE(eventually(
      [&] {
        return printer.errors().find("refused: Too many open files") !=
               std::string::npos;
      },
      5000))
      << printer.errors();
  for (const platform::Socket s : sockets)
    platform::closeSocket(s);
  ASSERT_EQ(prlimit(printer.pid(), RLIMIT_NOFILE, &before, nullptr), 0);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

// A call whose text is cut for the panel inside a Polish letter is shown cut
// before the letter; nothing of it harms the printer.
TEST(PrinterLink, ACallCutInsideALetterIsShownWhole) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  Events events(printer);
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(platform::splitAddress(printer.link(), &host, &port));
  talmer::link::Frame list;
  list.verb = "LIST";
  list.seq = 1;
  list.add("xx", std::string(56, 'a') + "\xB3" + std::string(10, 'a')); // cp1250 ł
  const std::string bytes = talmer::link::encode(list);
  const platform::Socket s = platform::connectTcp(host, port, 5000);
  ASSERT_NE(s, platform::kNoSocket);
  platform::sendAll(s, bytes.data(), bytes.size());
  EXPECT_TRUE(events.waitFor("\"call\":\"LIST xx=" + std::string(56, 'a') + "...\""));
  platform::closeSocket(s);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
}

// ---- The HTTP API
// ----------------------------------------------------------------------

TEST(PrinterApi, TheControlsChangeTheState) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const nlohmann::json before = state(printer);
  EXPECT_EQ(before["paper"], "in");
  EXPECT_EQ(before["cover"], "closed");
  EXPECT_EQ(before["link"], "plugged");
  EXPECT_EQ(before["connected"], false);
  EXPECT_EQ(before["status"], nlohmann::json({{"global", 0}, {"printer", 0}}));
  std::string answer;
  EXPECT_EQ(post(printer, "/api/cover", "open", &answer), 200);
  EXPECT_EQ(nlohmann::json::parse(answer)["status"]["printer"], 2);
  EXPECT_EQ(post(printer, "/api/link", "unplugged"), 200);
  EXPECT_EQ(state(printer)["link"], "unplugged");
  EXPECT_EQ(post(printer, "/api/script", "at 0 status 7 8\n"), 200);
  EXPECT_EQ(state(printer)["status"], nlohmann::json({{"global", 7}, {"printer", 8}}));
}

TEST(PrinterApi, BadInputIsRefusedWithAReasonAndChangesNothing) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const nlohmann::json before = state(printer);
  struct Case {
    std::string path, body;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"/api/paper", "sideways", 400, "paper: the body must be out or in\n"},
      {"/api/cover", "", 400, "cover: the body must be open or closed\n"},
      {"/api/link", "maybe", 400, "link: the body must be unplugged or plugged\n"},
      {"/api/script", "at 0 paper out\nexplode\n", 400,
       "script: line 2: not understood: explode\n"},
      {"/api/script", "handle fail\n", 400,
       "script: handle fail belongs to the program's own script (TALMER_SIM_SCRIPT), "
       "not "
       "to the printer\n"},
      {"/api/script", "papfeed create fail 0\n", 400,
       "script: create fail belongs to the program's own script (TALMER_SIM_SCRIPT), "
       "not to the printer\n"},
      {"/api/nothing", "x", 404, "no POST /api/nothing here; see GET /\n"},
      {"/api/script", std::string(70000, '#'), 413,
       "a body of more than 65536 bytes\n"},
  };
  for (const Case &c : cases) {
    std::string answer;
    EXPECT_EQ(post(printer, c.path, c.body, &answer), c.status) << c.path;
    EXPECT_EQ(answer, c.reason) << c.path;
  }
  nlohmann::json after = state(printer);
  after.erase("calls");
  nlohmann::json unchanged = before;
  unchanged.erase("calls");
  EXPECT_EQ(after, unchanged);
}

TEST(PrinterApi, ThePanelIsServed) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const Answer page = request(printer.panel(), "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(page.body.find("<!doctype html>"), std::string::npos);
}

TEST(PrinterApi, PrintoutsReachTheEventStream) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  Events events(printer);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_TRUE(events.waitFor("event: call\ndata: {\"call\":\"OPEN"));
  EXPECT_TRUE(events.waitFor("event: printout\ndata: {\"lines\":"));
  EXPECT_TRUE(events.waitFor("Bułka Standardowa"));
  EXPECT_TRUE(events.waitFor("\"receiptNumber\":1"));
}

TEST(PrinterApi, EachReceiptIsADocumentOfItsOwn) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  Events events(printer);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  const Answer last = request(printer.panel(), "GET", "/api/documents/last");
  ASSERT_EQ(last.status, 200) << last.body;
  const nlohmann::json document = nlohmann::json::parse(last.body);
  EXPECT_EQ(document["kind"], "receipt");
  EXPECT_EQ(document["number"], state(printer)["receiptNumber"]);
  EXPECT_EQ(document["items"][0]["name"], "Bułka Standardowa");
  EXPECT_EQ(document["total"], 35);
  std::string lines;
  for (const auto &line : document["lines"])
    lines += line.get<std::string>() + "\n";
  EXPECT_NE(roll(printer).find(lines), std::string::npos);
  EXPECT_TRUE(events.waitFor("event: document\ndata: {"));
  const Answer text = request(printer.panel(), "GET", "/api/documents/1/text");
  EXPECT_EQ(text.body, lines);
  const Answer reports =
      request(printer.panel(), "GET", "/api/documents?kind=daily-report");
  EXPECT_EQ(nlohmann::json::parse(reports.body)["documents"].size(), 0u);
  EXPECT_EQ(request(printer.panel(), "GET", "/api/documents/9").status, 404);
}

// ---- The command line ---------------------------------------------------------------

TEST(PrinterCommandLine, BadArgumentsGiveTheUsageAndExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--timescale", "0"},
      {"--timescale", "1000001"},
      {"--listen", "nohost"},
      {"--panel", "127.0.0.1:x"},
      {"--serial", "COM1,1,8,N,1,H"},
      {"--script", "/nonexistent"},
      {"--bogus"},
      {"extra"},
  };
  for (const auto &args : cases) {
    e2e::Printer printer(args);
    EXPECT_FALSE(printer.started()) << args[0];
    EXPECT_EQ(printer.stop(), 2) << args[0];
    EXPECT_NE(printer.errors().find("Usage: talmer_printer"), std::string::npos)
        << args[0];
  }
}

TEST(PrinterCommandLine, ABadScriptIsRefusedWithItsReason) {
  const e2e::TestFolder folder;
  const std::string script = folder.file("script");
  struct Case {
    const char *text;
    std::string reason;
  };
  const Case cases[] = {
      {"papfeed never\nat 5 explode\n", "line 2: not understood: at 5 explode"},
      // What belongs to the program's own script has no place in the printer's.
      {"usb-devices \"VP0042\"\n", "usb-devices belongs to the program's own script "
                                   "(TALMER_SIM_SCRIPT), not to the printer"},
      // A request is made and posted in the program's library.
      {"trinit create fail 0x10006\n",
       "create fail belongs to the program's own script "
       "(TALMER_SIM_SCRIPT), not to the printer"},
      {"trline#2 post fail 0x10005\n", "post fail belongs to the program's own script "
                                       "(TALMER_SIM_SCRIPT), not to the printer"},
  };
  for (const Case &c : cases) {
    e2e::writeFile(script, c.text);
    e2e::Printer printer({"--script", script});
    EXPECT_FALSE(printer.started()) << c.text;
    EXPECT_EQ(printer.stop(), 2) << c.text;
    EXPECT_EQ(printer.errors(),
              "talmer_printer: --script " + script + ": " + c.reason + "\n");
  }
}

TEST(PrinterCommandLine, ADamagedMemoryKeepsThePrinterOff) {
  const e2e::TestFolder folder;
  const std::string memory = folder.file("memory");
  e2e::writeFile(memory, "not a memory\n");
  e2e::Printer printer({"--state", memory});
  EXPECT_FALSE(printer.started());
  EXPECT_EQ(printer.stop(), 1);
  EXPECT_NE(printer.errors().find("0x10013 Uszkodzony plik pamięci fiskalnej"),
            std::string::npos);
  EXPECT_EQ(e2e::fileContent(memory), "not a memory\n");
}

// An auditor's check, without a printer: the journal reaches the memory's
// head; one byte changed is named, and keeps the printer off.
TEST(PrinterCommandLine, VerifyChecksTheMemoryAndItsJournal) {
  const e2e::TestFolder folder;
  const std::string memory = folder.file("memory");
  {
    e2e::Printer printer({"--state", memory});
    ASSERT_TRUE(printer.started()) << printer.errors();
    e2e::run(over(printer, "fiscal_menu", {}, "7\n1\n0\n"));
    EXPECT_EQ(printer.stop(), 0);
  }
  e2e::Run verify;
  verify.program = "talmer_printer";
  verify.args = {"--verify", memory};
  const e2e::Result kept = e2e::run(verify);
  EXPECT_EQ(kept.exitCode, 0) << kept.out << kept.err;
  EXPECT_NE(kept.out.find("journal ok: 2 documents, head "), std::string::npos)
      << kept.out;

  std::string journal = e2e::fileContent(memory + ".journal");
  const std::size_t item = journal.find("Towar A");
  ASSERT_NE(item, std::string::npos);
  journal[item] = 'X';
  e2e::writeFile(memory + ".journal", journal);
  const e2e::Result changed = e2e::run(verify);
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE((changed.out + changed.err).find("entry 1: "), std::string::npos)
      << changed.out << changed.err;
  e2e::Printer printer({"--state", memory});
  EXPECT_FALSE(printer.started());
  EXPECT_EQ(printer.stop(), 1);
  EXPECT_NE(printer.errors().find("0x10013"), std::string::npos) << printer.errors();
}

// ---- The panel's doors -------------------------------------------------------------

/// The panel's HOST:PORT alone, of an address that may carry ?token=.
std::string panelAddress(const e2e::Printer &printer) {
  return printer.panel().substr(0, printer.panel().find('/'));
}

TEST(PrinterDoors, AForeignHostOrOriginIsRefusedAndChangesNothing) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string own = printer.panel();
  const std::string port = own.substr(own.rfind(':'));
  struct Case {
    std::string method, path, body;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      // A name made to lead to 127.0.0.1 (DNS rebinding) reads nothing.
      {"GET", "/api/state", "", {"Host: evil.example" + port}},
      {"GET", "/api/roll", "", {"Host: evil.example"}},
      {"GET", "/api/state", "", {"Host:"}},
      // A page of another origin acts on nothing: fetch, form, no-cors.
      {"POST", "/api/paper", "out", {"Origin: http://evil.example"}},
      {"POST", "/api/cover", "open", {"Origin: null"}},
      {"POST", "/api/link", "unplugged", {"Origin: http://127.0.0.1:1"}},
      {"POST",
       "/api/script",
       "at 0 paper out\n#=",
       {"Origin: http://localhost" + port + "0"}},
      {"POST",
       "/api/paper",
       "out",
       {"Host: evil.example" + port, "Origin: http://evil.example" + port}},
  };
  for (const Case &c : cases) {
    const Answer answer = request(own, c.method, c.path, c.body, c.headers);
    EXPECT_EQ(answer.status, 403) << c.path << " " << c.headers.back();
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "") << c.path;
  }
  Events foreign(printer, {"Origin: http://evil.example"});
  EXPECT_TRUE(foreign.waitFor("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_EQ(state(printer)["paper"], "in");
  EXPECT_EQ(state(printer)["cover"], "closed");
  EXPECT_EQ(state(printer)["link"], "plugged");
  EXPECT_EQ(state(printer)["status"], nlohmann::json({{"global", 0}, {"printer", 0}}));
  // The panel's own names and its own page, and tools without an Origin.
  for (const std::string &host : {own, "localhost" + port, "[::1]" + port})
    EXPECT_EQ(request(own, "GET", "/api/state", "", {"Host: " + host}).status, 200)
        << host;
  EXPECT_EQ(
      request(own, "POST", "/api/cover", "open", {"Origin: http://" + own}).status,
      200);
  EXPECT_EQ(post(printer, "/api/paper", "out"), 200);
  EXPECT_EQ(state(printer)["paper"], "out");
}

TEST(PrinterDoors, WithATokenEveryRequestCarriesIt) {
  e2e::Printer printer({"--token", "s3cret-1"});
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_NE(printer.panel().find("/?token=s3cret-1"), std::string::npos)
      << printer.panel();
  const std::string panel = panelAddress(printer);
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    int status;
  };
  const Case cases[] = {
      {"/api/state", {}, 401},
      {"/api/state", {"Authorization: Bearer wrong"}, 403},
      {"/api/state?token=s3cret-", {}, 403},
      {"/api/state", {"Cookie: talmer_token=s3cret-2"}, 403},
      {"/api/state", {"Authorization: Bearer s3cret-1"}, 200},
      {"/api/state", {"Cookie: a=b; talmer_token=s3cret-1"}, 200},
      // The token replaces the Host check: a browser elsewhere names the
      // machine as it knows it.
      {"/api/state", {"Host: printer.lan:8080", "Authorization: Bearer s3cret-1"}, 200},
      // and a page of another origin is refused all the same.
      {"/api/state",
       {"Authorization: Bearer s3cret-1", "Origin: http://evil.example"},
       403},
  };
  for (const Case &c : cases)
    EXPECT_EQ(request(panel, "GET", c.target, "", c.headers).status, c.status)
        << c.target << " " << (c.headers.empty() ? "" : c.headers.back());
  EXPECT_EQ(request(panel, "POST", "/api/paper", "out").status, 401);
  const Answer read =
      request(panel, "GET", "/api/state", "", {"Authorization: Bearer s3cret-1"});
  EXPECT_EQ(nlohmann::json::parse(read.body)["paper"], "in");
  const Answer page = request(panel, "GET", "/?token=s3cret-1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Set-Cookie"),
            "talmer_token=s3cret-1; Path=/; HttpOnly; SameSite=Strict");
}

/// talmer_printer started by hand: its standard output and error as pipes.
struct Started {
  pid_t pid = -1;
  int out = -1, err = -1;
};

Started startPrinter(std::vector<std::string> args) {
  const std::vector<std::string> command = e2e::printerCommand();
  args.insert(args.begin(), command.begin(), command.end());
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) std::abort();
  Started started;
  started.pid = fork();
  if (started.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]})
      close(fd);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  started.out = out[0];
  started.err = err[0];
  return started;
}

/// Reads the pipe until its end (the process gone) or the time is out;
/// false when it is.
bool readToEnd(int fd, std::string *text, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return false;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
      *text = e2e::printerText(*text);
      return true;
    }
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

/// Waits for the process's end; its exit code, or 128 + the signal.
int ended(const Started &started) {
  int status = 0;
  waitpid(started.pid, &status, 0);
  close(started.out);
  close(started.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(PrinterCommandLine, APanelBeyondLoopbackNeedsAToken) {
  const Started started = startPrinter({"--panel", "0.0.0.0:0"});
  std::string out, err;
  EXPECT_TRUE(readToEnd(started.err, &err, std::chrono::seconds(30)));
  EXPECT_EQ(ended(started), 2);
  EXPECT_EQ(err, "talmer_printer: --panel 0.0.0.0:0 listens beyond loopback: give it a "
                 "--token SECRET\n");
}

TEST(PrinterCommandLine, ALinkBeyondLoopbackNeedsAToken) {
  const Started started = startPrinter({"--listen", "0.0.0.0:0"});
  std::string err;
  EXPECT_TRUE(readToEnd(started.err, &err, std::chrono::seconds(30)));
  EXPECT_EQ(ended(started), 2);
  EXPECT_EQ(err,
            "talmer_printer: --listen 0.0.0.0:0 listens beyond loopback: give it a "
            "--token SECRET\n");
}

// With a token, a program's opening and its USB listing carry it, from
// TALMER_PRINTER_TOKEN; without it, or with another, opening fails.
TEST(PrinterPort, WithATokenAProgramMustCarryIt) {
  e2e::Printer printer({"--token", "s3cret"});
  ASSERT_TRUE(printer.started()) << printer.errors();
  struct Case {
    const char *port, *token;
    int exitCode;
  };
  const Case cases[] = {
      {"SERIAL", "", 4}, {"SERIAL", "s3cre", 4}, {"USB", "", 5}, {"USB", "s3cret", 0}};
  for (const Case &c : cases) {
    e2e::Run run = over(printer, "plain_receipt",
                        {c.port, std::string(c.port) == "USB" ? "VP0001" : kSettings});
    if (*c.token != '\0') run.env.push_back({"TALMER_PRINTER_TOKEN", c.token});
    const e2e::Result result = e2e::run(run);
    EXPECT_EQ(result.exitCode, c.exitCode)
        << c.port << " " << c.token << ": " << result.out;
  }
  EXPECT_NE(printer.errors().find("LIST without the printer's token"),
            std::string::npos)
      << printer.errors();
  EXPECT_NE(printer.errors().find("OPEN without the printer's token"),
            std::string::npos)
      << printer.errors();
}

// ---- Many viewers, and connections that send half a request
// ---------------------------

/// Connections to the panel, each having sent the same bytes.
std::vector<platform::Socket> connections(const std::string &panel, std::size_t count,
                                          const std::string &sent) {
  std::string host;
  std::uint16_t port = 0;
  platform::splitAddress(panel, &host, &port);
  std::vector<platform::Socket> sockets;
  for (std::size_t i = 0; i < count; ++i) {
    sockets.push_back(platform::connectTcp(host, port, 5000));
    if (!sent.empty()) platform::sendAll(sockets.back(), sent.data(), sent.size());
  }
  return sockets;
}

/// What came on the connection until the server closed it, or the time ran
/// out (then false).
bool closedByTheServer(platform::Socket s, int timeoutMs, std::string *text = nullptr) {
  char buffer[4096];
  for (;;) {
    const long got = platform::receiveSome(s, buffer, sizeof buffer, timeoutMs);
    if (got == 0 || got == -1) return true;
    if (got < 0) return false;
    if (text != nullptr) text->append(buffer, static_cast<std::size_t>(got));
  }
}

TEST(PrinterPanel, AHundredViewersAndHalfRequestsHoldUpNobody) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string panel = printer.panel();
  const std::vector<platform::Socket> streams = connections(
      panel, 100, "GET /api/events HTTP/1.1\r\nHost: " + panel + "\r\n\r\n");
  const std::vector<platform::Socket> halves =
      connections(panel, 200, "GET /api/state HTTP/1.1\r\nHost: " + panel);
  Events watching(printer);
  EXPECT_EQ(state(printer)["paper"], "in");
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_TRUE(watching.waitFor("\"receiptNumber\":1"));
  // Every viewer saw the receipt.
  for (const platform::Socket s : streams) {
    std::string text;
    char buffer[65536];
    long got;
    while (text.find("\"receiptNumber\":1") == std::string::npos &&
           (got = platform::receiveSome(s, buffer, sizeof buffer, 30000)) > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    EXPECT_NE(text.find("\"receiptNumber\":1"), std::string::npos);
  }
  // The halves are dropped by the server, with no answer.
  for (const platform::Socket s : halves) {
    std::string text;
    EXPECT_TRUE(closedByTheServer(s, 30000, &text));
    EXPECT_EQ(text, "");
  }
  for (const platform::Socket s : streams)
    platform::closeSocket(s);
  for (const platform::Socket s : halves)
    platform::closeSocket(s);
}

TEST(PrinterPanel, TheConnectionOverTheBoundIsRefusedAtOnce) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const std::string panel = printer.panel();
  std::vector<platform::Socket> held = connections(
      panel, 512, "GET /api/events HTTP/1.1\r\nHost: " + panel + "\r\n\r\n");
  for (const platform::Socket s : held) {
    char buffer[256];
    EXPECT_GT(platform::receiveSome(s, buffer, sizeof buffer, 30000), 0); // served
  }
  const std::vector<platform::Socket> beyond = connections(panel, 1, "");
  EXPECT_TRUE(closedByTheServer(beyond[0], 30000));
  platform::closeSocket(beyond[0]);
  platform::closeSocket(held.back()); // one less: the next is served
  held.pop_back();
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  Answer answer;
  for (int i = 0; i < 100 && answer.status != 200; ++i) // until the server saw it go
    answer = request(panel, "GET", "/api/state");
  EXPECT_EQ(answer.status, 200);
  for (const platform::Socket s : held)
    platform::closeSocket(s);
}

// ---- A stop that always stops
// -----------------------------------------------------------

TEST(PrinterStop, SignalledAtRandomMomentsOfItsStartItEndsAndKeepsItsMemory) {
  const e2e::TestFolder folder;
  const std::string memory = folder.file("memory");
  {
    e2e::Printer printer({"--state", memory});
    ASSERT_TRUE(printer.started()) << printer.errors();
    EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  }
  // How long a start takes here, to signal within it.
  auto before = std::chrono::steady_clock::now();
  {
    e2e::Printer printer({"--state", memory});
    ASSERT_TRUE(printer.started());
  }
  const auto start = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - before);
  std::mt19937 random(19);
  std::uniform_int_distribution<long> moment(0, start.count() * 3 / 2);
  std::chrono::milliseconds longest{0};
  for (int i = 0; i < 60; ++i) {
    const Started started =
        startPrinter({"--listen", "127.0.0.1:0", "--panel", "127.0.0.1:0", "--state",
                      memory, "--timescale", "1000"});
    std::this_thread::sleep_for(
        std::chrono::microseconds(moment(random))); // the moment
    kill(started.pid, i % 2 ? SIGTERM : SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_TRUE(readToEnd(started.out, &out, std::chrono::seconds(30))) << i;
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - signalled));
    const int exit = ended(started);
    EXPECT_TRUE(exit == 0 || exit == 128 + SIGTERM || exit == 128 + SIGINT)
        << i << ": " << exit;
  }
  RecordProperty("longest_stop_ms", static_cast<int>(longest.count()));
  e2e::Printer printer({"--state", memory});
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["receiptNumber"], 2);
}

// ---- Faults said
// ---------------------------------------------------------------------------

TEST(PrinterFaults, AMemoryThatCannotBeWrittenIsSaidUntilItCanAgain) {
  const e2e::TestFolder folder;
  const std::string memory = folder.file("memory");
  e2e::Printer printer({"--state", memory});
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(state(printer)["faults"], nlohmann::json::array());
  // Where the memory is written aside before it replaces the file.
  std::filesystem::create_directory(memory + ".new");
  e2e::run(over(printer, "plain_receipt"));
  e2e::run(over(printer, "plain_receipt"));
  EXPECT_EQ(state(printer)["receiptNumber"], 0);
  const std::string said =
      "talmer_printer: --state " + memory +
      ": cannot be written; the fiscal requests are refused (0x10014) "
      "until it can\n";
  EXPECT_EQ(printer.errors(), said); // once
  EXPECT_EQ(state(printer)["faults"],
            nlohmann::json::array({said.substr(16, said.size() - 17)}));
  std::filesystem::remove(memory + ".new");
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["faults"], nlohmann::json::array());
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

// ---- A printer for test suites ------------------------------------------------------

/// A program of the test's own on the link, frame by frame: it opens the
/// printer, and ends as a program killed, without closing.
class LinkProgram {
public:
  explicit LinkProgram(const e2e::Printer &printer) : socket_(connectLink(printer)) {
    talmer::link::Frame open = frame("OPEN");
    open.add("version", talmer::link::kVersion).add("type", 1).add("com", kSettings);
    open.add("usb", "").add("script", "").add("program", "test");
    EXPECT_EQ(ask(open).number("opened", 0, 1), 1);
  }
  ~LinkProgram() { platform::closeSocket(socket_); }

  /// A request created, posted and waited for: the answer of its WAIT.
  talmer::link::Frame request(const std::string &name, const std::string &list) {
    const std::int64_t id = ++requests_;
    send(frame("CREATE")
             .add("id", id)
             .add("name", name)
             .add("list", list)
             .add("ordinal", ++ordinals_[name]));
    send(frame("POST").add("id", id).add("mode", 0));
    return ask(frame("WAIT").add("id", id).add("ms", 10000));
  }

private:
  talmer::link::Frame frame(const std::string &verb) {
    talmer::link::Frame f;
    f.verb = verb;
    f.seq = ++seq_;
    return f;
  }
  void send(const talmer::link::Frame &f) {
    const std::string bytes = talmer::link::encode(f);
    EXPECT_TRUE(platform::sendAll(socket_, bytes.data(), bytes.size()));
  }
  talmer::link::Frame ask(const talmer::link::Frame &f) {
    send(f);
    char buffer[4096];
    for (;;) {
      if (std::optional<talmer::link::Frame> answer = reader_.next()) return *answer;
      const long n = platform::receiveSome(socket_, buffer, sizeof buffer, 10000);
      if (n <= 0) {
        ADD_FAILURE() << "no answer to " << f.verb;
        return talmer::link::Frame();
      }
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  platform::Socket socket_;
  talmer::link::FrameReader reader_;
  std::int64_t seq_ = 0, requests_ = 0;
  std::map<std::string, std::int64_t> ordinals_; ///< requests made, by name
};

nlohmann::json script(const e2e::Printer &printer, const std::string &method) {
  const Answer answer = request(printer.panel(), method, "/api/script");
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.status == 200 ? nlohmann::json::parse(answer.body) : nlohmann::json();
}

// The docs' example of a fault stays until it is cleared, and says so.
TEST(PrinterSuite, TheRulesInForceAreListedAndClearedAndWhatTheyDidStays) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(post(printer, "/api/script", "at 86400000 paper out\ntrend status 32\n"),
            200);
  const nlohmann::json listed = script(printer, "GET");
  EXPECT_EQ(listed["rules"], nlohmann::json::array({"trend status 32"}));
  ASSERT_EQ(listed["pending"].size(), 1u);
  EXPECT_EQ(listed["pending"][0].get<std::string>().substr(0, 5), "at 86");
  EXPECT_NE(listed["pending"][0].get<std::string>().find(" paper out"),
            std::string::npos);
  EXPECT_EQ(listed["program"], nlohmann::json::array());
  const e2e::Result refused = e2e::run(over(printer, "fiscal_menu", {}, "7\n0\n"));
  EXPECT_NE(refused.out.find(": 32 - "), std::string::npos) << refused.out;

  EXPECT_EQ(script(printer, "DELETE"),
            nlohmann::json({{"rules", nlohmann::json::array()},
                            {"pending", nlohmann::json::array()},
                            {"program", nlohmann::json::array()}}));
  EXPECT_EQ(post(printer, "/api/script", "at 0 paper out\n"), 200);
  EXPECT_EQ(script(printer, "DELETE")["pending"], nlohmann::json::array());
  EXPECT_EQ(state(printer)["paper"], "out"); // what the rules did stays
  EXPECT_EQ(post(printer, "/api/paper", "in"), 200);
  const e2e::Result sold = e2e::run(over(printer, "fiscal_menu", {}, "7\n0\n"));
  EXPECT_EQ(sold.out.find(": 32 - "), std::string::npos) << sold.out;
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

TEST(PrinterSuite, AReceiptLeftOpenIsShownAndAPowerResetCancelsIt) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(state(printer)["open"], nullptr);
  {
    LinkProgram program(printer);
    EXPECT_EQ(program.request("trinit", "bm,0").number("status", 0, 0xFFFF), 0);
    program.request("trline", "na,Towar A\nvt,0\npr,100");
  } // ended without cancelling
  const nlohmann::json open = state(printer)["open"];
  EXPECT_EQ(open["kind"], "receipt");
  EXPECT_NE(open["lines"].dump().find("PARAGON FISKALNY"), std::string::npos);
  EXPECT_NE(open["lines"].dump().find("Towar A"), std::string::npos);
  EXPECT_EQ(post(printer, "/api/paper", "out"), 200);
  EXPECT_EQ(post(printer, "/api/link", "unplugged"), 200);
  EXPECT_EQ(post(printer, "/api/script", "trend status 32\n"), 200);

  std::string answer;
  EXPECT_EQ(post(printer, "/api/reset", "power", &answer), 200);
  const nlohmann::json after = nlohmann::json::parse(answer);
  EXPECT_EQ(after["open"], nullptr);
  EXPECT_EQ(after["paper"], "in");
  EXPECT_EQ(after["link"], "plugged");
  EXPECT_EQ(after["day"]["cancelled"], 1);
  EXPECT_EQ(count(roll(printer), "*** PARAGON ANULOWANY ***"), 1u);
  EXPECT_EQ(script(printer, "GET")["rules"], nlohmann::json::array());
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

// Killed in the middle of a receipt, the printer cancels it when it starts.
TEST(PrinterSuite, AReceiptOpenWhenThePrinterWasKilledIsCancelledAtItsStart) {
  const e2e::TestFolder folder;
  const std::vector<std::string> files{"--state", folder.file("memory"), "--paper",
                                       folder.file("roll")};
  {
    e2e::Printer printer(files);
    ASSERT_TRUE(printer.started()) << printer.errors();
    LinkProgram program(printer);
    program.request("trinit", "bm,0");
    EXPECT_EQ(state(printer)["open"]["kind"], "receipt");
    printer.kill();
  }
  e2e::Printer printer(files);
  ASSERT_TRUE(printer.started()) << printer.errors();
  const nlohmann::json started = state(printer);
  EXPECT_EQ(started["open"], nullptr);
  EXPECT_EQ(started["day"]["cancelled"], 1);
  EXPECT_EQ(count(e2e::fileContent(folder.file("roll")), "*** PARAGON ANULOWANY ***"),
            1u);
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  EXPECT_EQ(state(printer)["receiptNumber"], 1);
}

TEST(PrinterSuite, ANewPrinterOnlyWhenNoProgramHoldsIt) {
  const e2e::TestFolder folder;
  e2e::Printer printer({"--state", folder.file("memory")});
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  {
    LinkProgram holder(printer);
    std::string answer;
    EXPECT_EQ(post(printer, "/api/reset", "new", &answer), 409);
    EXPECT_NE(answer.find("a program holds the printer"), std::string::npos);
    EXPECT_EQ(state(printer)["receiptNumber"], 1);
  }
  ASSERT_TRUE(eventually([&] { return state(printer)["connected"] == false; }, 10000));
  EXPECT_EQ(post(printer, "/api/reset", "new"), 200);
  EXPECT_EQ(state(printer)["receiptNumber"], 0);
  EXPECT_EQ(state(printer)["day"]["receipts"], 0);
  EXPECT_NE(e2e::fileContent(folder.file("memory")).find("receipt-number 0\n"),
            std::string::npos);
  EXPECT_EQ(request(printer.panel(), "GET", "/api/documents").body,
            "{\"documents\":[],\"next\":null}");
  EXPECT_EQ(e2e::run(over(printer, "plain_receipt")).exitCode, 0);
  const nlohmann::json listed =
      nlohmann::json::parse(request(printer.panel(), "GET", "/api/documents").body);
  ASSERT_EQ(listed["documents"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["documents"][0]["seq"], 1);
  std::string answer;
  EXPECT_EQ(post(printer, "/api/reset", "off", &answer), 400);
  EXPECT_EQ(answer, "reset: the body must be power or new\n");
}

TEST(PrinterSuite, EachCallShowsItsAnswer) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  EXPECT_EQ(post(printer, "/api/paper", "out"), 200);
  e2e::run(over(printer, "fiscal_menu", {}, "7\n0\n"));
  const nlohmann::json calls = state(printer)["calls"];
  nlohmann::json refusal;
  for (const nlohmann::json &call : calls)
    if (call["call"].get<std::string>().rfind("WAIT ", 0) == 0 && call["code"] != 0)
      refusal = call;
  EXPECT_EQ(refusal["code"], 20) << calls.dump(1);
  EXPECT_EQ(refusal["description"], "Brak papieru");
}

TEST(PrinterSuite, TheClockIsSetAndMovedOn) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  std::string answer;
  EXPECT_EQ(post(printer, "/api/clock", "2030-01-31 23:30", &answer), 200);
  EXPECT_EQ(nlohmann::json::parse(answer)["clock"], "2030-01-31 23:30");
  EXPECT_EQ(post(printer, "/api/clock", "+1440\n", &answer), 200);
  EXPECT_EQ(nlohmann::json::parse(answer)["clock"], "2030-02-01 23:30");
  EXPECT_EQ(post(printer, "/api/clock", "2030-02-30 10:00", &answer), 400);
  EXPECT_EQ(post(printer, "/api/clock", "tomorrow", &answer), 400);
  LinkProgram program(printer);
  program.request("trinit", "bm,0");
  EXPECT_EQ(post(printer, "/api/clock", "2030-03-01 10:00", &answer), 409);
  EXPECT_EQ(post(printer, "/api/clock", "+60", &answer), 200);
  EXPECT_EQ(nlohmann::json::parse(answer)["clock"], "2030-02-02 00:30");
}

// A suite moves the clock on instead of waiting for midnight: a sale on the
// next day meets the daily report due, and after the report it is sold.
TEST(PrinterSuite, TheClockMovedOnADayMakesTheDailyReportDue) {
  e2e::Printer printer;
  ASSERT_TRUE(printer.started()) << printer.errors();
  const e2e::Run sale = over(printer, "fiscal_menu", {}, "7\n0\n");
  EXPECT_EQ(e2e::run(sale).out.find(": 48 - "), std::string::npos);
  EXPECT_EQ(post(printer, "/api/clock", "+1440"), 200);
  const e2e::Result due = e2e::run(sale);
  EXPECT_NE(due.out.find(e2e::cp1250("Błąd: 48 - Wymagany raport dobowy")),
            std::string::npos)
      << due.out;
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 1u);
  e2e::run(over(printer, "fiscal_menu", {}, "1\n0\n"));
  const e2e::Result sold = e2e::run(sale);
  EXPECT_EQ(sold.out.find(": 48 - "), std::string::npos) << sold.out;
  EXPECT_EQ(count(roll(printer), "PARAGON FISKALNY"), 2u);
}

} // namespace
