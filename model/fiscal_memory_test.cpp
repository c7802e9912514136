// Fiscal memory: kept across opens, a damaged file refused and left alone,
// and a write killed at any moment never leaving an unreadable file.
#include "model/fiscal_memory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "model/printer.h"
#include "model/printer_test_support.h"
#include "model/status_codes.h"

namespace talmer {
namespace {

using namespace talmer::testing;

// Reads the file's bytes unchanged. A file that doesn't exist gives an empty string, which is how
// MissingFileIsAFreshMemory tells that nothing was written.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates and writes in binary, so damaged texts such as the run of 0xFF bytes reach the disk
// byte for byte.
void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Concatenates the step lists in the order given, so several sequences can be passed as one run.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Returns the first field with that name. An outcome without it gives "(none)" rather than an
// empty string, so a comparison with an expected value fails visibly.
std::string field(const Outcome &outcome, const std::string &name) {
  for (const Field &f : outcome.fields)
    if (f.name == name) return f.value;
  return "(none)";
}

// The file's text with one change, sealed with a checksum that fits.
std::string resealed(const std::string &text, const std::string &from,
                     const std::string &to) {
  // Keeps the text before the last "checksum" as the body. When there is none, substr with npos
  // keeps the whole text.
  std::string body = text.substr(0, text.rfind("checksum"));
  const std::size_t at = body.find(from);
  // A `from` that isn't there is reported, and the text is sealed unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) body.replace(at, from.size(), to);
  // The new checksum matches the changed body, so only the content check, not the checksum, can
  // refuse the result.
  return sealMemory(body);
}

#ifndef _WIN32
// A file name of the test's own on a file system in memory where there is
// one: the kill tests write the memory hundreds of times, and what they test
// is the order of the writes, not how long the disk takes to flush them.
std::string inMemoryPath(const std::string &what) {
  // The error_code overload returns false instead of throwing when /dev/shm is absent, and the
  // test falls back to tempPath.
  std::error_code error;
  if (!std::filesystem::is_directory("/dev/shm", error)) return tempPath(what);
  // The pid and the test's name keep concurrent test processes, and the tests within one process,
  // from sharing a file.
  const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("/dev/shm/talmer.") + std::to_string(getpid()) + "." +
         test->name() + "." + what;
}
#endif

// Each test starts with no memory file and no ".new" beside it, and with a fixed local time, so
// the dates and clock values it checks repeat from run to run.
class FiscalMemoryFile : public ::testing::Test {
protected:
  void SetUp() override {
    fixLocalTime("2010-01-01 16:09:30");
    path_ = tempPath("state");
    // A ".new" or memory left by an earlier killed run would otherwise be loaded instead of a
    // fresh memory.
    std::remove(path_.c_str());
    std::remove((path_ + ".new").c_str());
  }
  void TearDown() override {
    std::remove(path_.c_str());
    std::remove((path_ + ".new").c_str());
    // The journal lives beside the memory at journalPath(path_) and is removed with it.
    std::remove(journalPath(path_).c_str());
    // Only the tests that print set roll_.
    if (!roll_.empty()) std::remove(roll_.c_str());
  }

  // Opens with an empty roll path, unlike the tests that pass roll_. On refusal it returns
  // nullptr, and *error receives the status.
  std::unique_ptr<Printer> open(std::int32_t *error) {
    return Printer::open(optionsWith("", path_), readyStatus(), error);
  }

  // ASSERT inside a helper returns only from run, so the test itself goes on; the failing step's
  // name is reported.
  void run(Printer &printer, const std::vector<Step> &steps) {
    for (const Step &step : steps)
      ASSERT_EQ(printer.execute(toCommand(step)).status, kOk) << step.name;
  }

  std::string path_;
  std::string roll_; ///< the paper roll, when the test prints
};

// Three openings share one file: numbers, totals, texts and the clock offset carry from each
// printer to the next.
TEST_F(FiscalMemoryFile, SecondRunContinuesWhereTheFirstEnded) {
  std::int32_t error = -1;
  {
    auto first = open(&error);
    ASSERT_EQ(error, kOk);
    run(*first, {kVatRates});
    run(*first, kSimpleSale);
    run(*first, kSaleWithCard);
    run(*first, {kHeader,
                 kFooterLinesStep,
                 kBarcode,
                 {"rtcset", "", {{"da", "2010-01-01,17:08"}}}});
  }
  auto second = open(&error);
  ASSERT_EQ(error, kOk);
  run(*second, kSimpleSale);
  FiscalMemory memory;
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  // Two receipts come from the first printer and one from the second, whose numbering continues
  // from the memory.
  EXPECT_EQ(memory.receiptNumber, 3);
  EXPECT_EQ(memory.day.receipts, 3);
  // Rate A's gross is the sum of the three receipts' amounts in grosze, so the day kept across
  // openings.
  EXPECT_EQ(memory.day.gross[0], 99999 + 9999999 + 99999);
  EXPECT_EQ(memory.footer[2], "&cPA PA PA");
  EXPECT_EQ(memory.barcode, "1234567890");
  // Local time is still 16:09:30; the offset kept from rtcset brings the printer's clock back to
  // 17:08.
  EXPECT_EQ(field(second->execute(toCommand({"rtcget", "", {}})), "da"),
            "2010-01-01,17:08");
  // The default rates start at 23, so 22 shows that kVatRates from the first run was kept.
  EXPECT_EQ(field(second->execute(toCommand({"vatget", "", {}})), "va"), "22");

  run(*second, {kDailyReport});
  second.reset();
  auto third = open(&error);
  ASSERT_EQ(error, kOk);
  // The third printer continues the report numbering: record 1 holds the day's three receipts, and
  // record 2 holds an empty day.
  run(*third, {kDailyReport});
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  ASSERT_EQ(memory.records.size(), 2u);
  EXPECT_EQ(memory.records[0].totals.receipts, 3);
  EXPECT_EQ(memory.records[0].date, "2010-01-01");
  EXPECT_EQ(memory.records[1].number, 2);
  EXPECT_EQ(memory.records[1].totals.receipts, 0);
}

// Switched off in the middle of a receipt: switched on, the printer
// cancels it, prints so and counts it.
TEST_F(FiscalMemoryFile, AReceiptLeftOpenIsCancelledWhenThePrinterIsSwitchedOn) {
  roll_ = tempPath("roll");
  std::remove(roll_.c_str());
  std::int32_t error = -1;
  {
    auto first = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
    ASSERT_EQ(error, kOk);
    // The first two steps of a sale leave a receipt open, as beingPrinted confirms.
    run(*first, {kSimpleSale[0], kSimpleSale[1]});
    EXPECT_EQ(first->beingPrinted().kind, "receipt");
  }
  // Opening the same memory and roll again finds open "receipt", prints the cancellation, counts
  // it and clears open.
  auto second = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(second->beingPrinted().kind, "");
  FiscalMemory memory;
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  EXPECT_EQ(memory.day.cancelled, 1);
  EXPECT_EQ(memory.open, "");
  EXPECT_NE(readFile(roll_).find("*** PARAGON ANULOWANY ***"), std::string::npos);
  ASSERT_FALSE(second->documents().empty());
  EXPECT_NE(second->documents().back().find("\"kind\":\"cancelled\""),
            std::string::npos);
  // After the cancellation the printer sells as usual.
  run(*second, kSimpleSale);

  // A new printer: an empty memory and journal, also for the next opening.
  EXPECT_EQ(second->renew(), kOk);
  EXPECT_TRUE(second->documents().empty());
  second.reset();
  auto third = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
  ASSERT_EQ(error, kOk);
  // renew wrote an empty memory, which the next opening reads back as a default FiscalMemory.
  EXPECT_EQ(third->memory(), FiscalMemory{});
  EXPECT_TRUE(third->documents().empty());
  run(*third, kSimpleSale);
  // The journal was emptied too, so only the new sale is in it.
  EXPECT_EQ(third->documents().size(), 1u);
}

TEST_F(FiscalMemoryFile, TextRoundTrips) {
  FiscalMemory memory;
  memory.clockOffset = -3600;
  memory.receiptNumber = 12;
  memory.reportNumber = 1;
  // A cp1250 byte above 127, a backslash followed by "n", and an empty line test that header texts
  // come back exactly, not unescaped or dropped.
  memory.header = {"&w&cBu\xB3"
                   "ka \\ n",
                   ""};
  // A control byte in a footer line must survive the round trip.
  memory.footer[5] = "&cPA\x01";
  memory.day.gross[6] = 5;
  memory.open = "receipt";
  // The record takes the current rates and the day's totals with a default journal head.
  memory.records.push_back({1, "2010-01-01", memory.rates, memory.day, {}});
  FiscalMemory read;
  ASSERT_TRUE(parseMemory(serializeMemory(memory), &read));
  EXPECT_EQ(read, memory);
}

TEST_F(FiscalMemoryFile, DamagedFileIsAnOpeningErrorAndIsLeftAlone) {
  {
    std::int32_t error = -1;
    auto printer = open(&error);
    run(*printer, kSimpleSale);
    run(*printer, {kFooterLinesStep, kDailyReport});
  }
  // One sale, the footer lines and a daily report give a file of several committed blocks.
  const std::string good = readFile(path_);
  // An opening cuts the journal back to the memory's head: each case has it whole.
  const std::string journal = readFile(journalPath(path_));
  // Each case restores the journal too, because every opening may cut it back to the head of the
  // memory it reads.
  auto writeMemory = [&](const std::string &text) {
    writeFile(path_, text);
    writeFile(journalPath(path_), journal);
  };
  // The file grows by blocks, each ended by its commit line; a block after
  // the last commit was torn by a kill, never committed, and is cut off.
  const std::size_t firstBlock = good.find('\n', good.find("\ncommit ") + 1) + 1;
  std::string flipped = good;
  // Flipping 0x20 in a byte halfway through the first block breaks its checksum.
  flipped[firstBlock / 2] ^= 0x20;
  // An empty file is refused, unlike a missing one; rate 230 and a non-numeric receipt number pass
  // the checksum through resealed but fail the content checks.
  std::vector<std::string> damaged = {
      "",
      "garbage\n",
      std::string(300, '\xFF'),
      flipped,
      resealed(good, "rates 23", "rates 230"),
      resealed(good, "receipt-number 1", "receipt-number x")};
  // Every seventh cut: one inside the first block leaves nothing committed and is damage; a later
  // one opens, with the torn tail dropped.
  for (std::size_t cut = 1; cut < good.size(); cut += 7) {
    const std::string text = good.substr(0, cut);
    if (cut < firstBlock) {
      damaged.push_back(text);
      continue;
    }
    SCOPED_TRACE(cut);
    writeMemory(text);
    std::int32_t error = -1;
    EXPECT_NE(open(&error), nullptr);
    // A commit line is 25 bytes from the newline before it: newline, "commit ", 16 hex digits and
    // newline. committed ends at the last such line wholly before the cut.
    std::size_t committed = firstBlock;
    for (std::size_t at = good.find("\ncommit ", firstBlock); at != std::string::npos;
         at = good.find("\ncommit ", at + 1))
      if (at + 25 <= cut) committed = at + 25;
    // What was committed stays; a receipt it left open is cancelled after it,
    // and the file opens again.
    EXPECT_EQ(readFile(path_).substr(0, committed), good.substr(0, committed));
    // A second opening reads what the first one wrote, including any cancellation appended after
    // the committed part.
    EXPECT_NE(open(&error), nullptr);
  }
  // Trailing text and a commit line cut short after two hex digits are both uncommitted tails;
  // opening drops them and leaves exactly good.
  for (const std::string &text :
       {good + "extra\n", good + "clock-offset 1\ncommit 12"}) {
    writeMemory(text);
    std::int32_t error = -1;
    EXPECT_NE(open(&error), nullptr);
    EXPECT_EQ(readFile(path_), good);
  }
  // Every damaged text is refused with kStateFileDamaged, has a description, and stays on disk
  // byte for byte.
  for (const std::string &text : damaged) {
    SCOPED_TRACE(text.size());
    writeFile(path_, text);
    std::int32_t error = -1;
    EXPECT_EQ(open(&error), nullptr);
    EXPECT_EQ(error, kStateFileDamaged);
    EXPECT_NE(describeStatus(error), nullptr);
    EXPECT_EQ(readFile(path_), text);
  }
}

TEST_F(FiscalMemoryFile, RequestThatCannotBeKeptPrintsNothingAndChangesNothing) {
  roll_ = tempPath("roll");
  std::remove(roll_.c_str());
  std::int32_t error = -1;
  auto printer = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
  ASSERT_EQ(error, kOk);
  // One receipt is completed, then a second is left open.
  run(*printer, kSimpleSale);
  run(*printer, {kSimpleSale[0], kSimpleSale[1]});

  // A directory where the memory file is: no write succeeds, and neither
  // the paper nor the memory changes.
  auto refused = [&](std::initializer_list<Step> steps) {
    const std::string roll = readFile(roll_), kept = readFile(path_);
    // The memory is moved aside, not deleted, so its exact bytes can be compared once it is back.
    std::filesystem::rename(path_, path_ + ".aside");
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    for (const Step &step : steps) {
      const Outcome outcome = printer->execute(toCommand(step));
      EXPECT_EQ(outcome.status, kStateFileWrite) << step.name;
      // Even a refused request echoes its command name in cm.
      EXPECT_EQ(field(outcome, "cm"), step.name);
    }
    // Nothing was printed: the roll changes only for what the memory kept.
    EXPECT_EQ(readFile(roll_), roll);
    ASSERT_TRUE(std::filesystem::remove(path_));
    std::filesystem::rename(path_ + ".aside", path_);
    EXPECT_EQ(readFile(path_), kept);
  };
  const Step cancel{"prncancel", "", {}};
  // Ending the open receipt and cancelling it are both refused, so the receipt stays open.
  refused({kSimpleSale[2], cancel});
  run(*printer, {cancel}); // the receipt stayed open
  // With the receipt cancelled, a new receipt, a header and a daily report are each refused in
  // turn.
  refused({kSimpleSale[0], kHeader, kDailyReport});

  run(*printer, kSimpleSale);
  run(*printer, {kDailyReport});
  const std::string roll = readFile(roll_);
  // The first "Paragon nr 2" is also the last receipt number on the roll, so number 2 was printed
  // once, by the sale after the refusals.
  EXPECT_EQ(roll.find("Paragon nr 2"), roll.rfind("Paragon nr "));
  EXPECT_NE(roll.find("Raport nr 1 "), std::string::npos);
  FiscalMemory memory;
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  // The refused ending took no number: the cancelled receipt is counted, but receipt numbers stop
  // at 2.
  EXPECT_EQ(memory.receiptNumber, 2);
  EXPECT_EQ(memory.records.at(0).totals.receipts, 2);
  EXPECT_EQ(memory.records.at(0).totals.cancelled, 1);
  // The refused header left the default one.
  EXPECT_EQ(memory.header, FiscalMemory{}.header);
  // The journal holds what the memory counts, none of what it refused.
  EXPECT_TRUE(scanJournal(readFile(journalPath(path_)), memory.journal).ok);
  EXPECT_EQ(memory.journal.seq, 4); // two receipts, the cancelled one, the report
}

// A memory file's lines without its checksum: each item possible.
const std::vector<std::string> kPossibleMemory = {
    "talmer-fiscal-memory 1",
    "clock-offset -32",
    "receipt-number 9",
    "report-number 3",
    "rates 22 7 0 3 101 101 100",
    "day 1 0 0 99999 0 0 0 0 0 0 18033 0 0 0 0 0 0",
    "header &cDrukarka fiskalna",
    "footer 2 &cPA PA PA",
    "barcode 1234567890",
    "record 3 2010-01-01 22 7 0 3 101 101 100 2 0 0 199998 0 0 0 0 0 0 36066 0 0 0 0 "
    "0 0"};

// The lines with changes: each replaces the first line that starts with its
// key, or is added when none does; an empty line removes it.
std::string
sealedWith(const std::vector<std::pair<std::string, std::string>> &changes) {
  // Keys are matched as a line prefix followed by a space. A key such as "record 3x" or "day x"
  // matches no line, so its line is appended, and that is how a case gives an item twice.
  std::vector<std::string> lines = kPossibleMemory;
  for (const auto &[key, line] : changes) {
    auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
      // rfind(…, 0) == 0 is a starts-with test.
      return l.rfind(key + " ", 0) == 0;
    });
    if (found == lines.end())
      lines.push_back(line);
    else if (line.empty())
      lines.erase(found);
    else
      *found = line;
  }
  std::string body;
  for (const std::string &line : lines)
    body += line + "\n";
  // The body is sealed so that the file passes the checksum and only its contents are judged.
  return sealMemory(body);
}

// Gives count items of " 0". For example, "day 1 0 0 " plus one amount plus zeros(13) gives the 17
// numbers of a day: three counts, seven gross amounts and seven VAT amounts.
std::string zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += " 0";
  return text;
}

TEST_F(FiscalMemoryFile, ImpossibleContentsAreRefusedLikeDamage) {
  FiscalMemory possible;
  // The unchanged lines must parse, so each refusal below comes from its own change alone.
  ASSERT_TRUE(parseMemory(sealedWith({}), &possible));
  // The largest 64-bit signed value, which passes the integer parse and can be refused only by the
  // bounds.
  const std::string max = "9223372036854775807";
  const std::string day = "day 1 0 0 ";
  // Record 3 of 2010-01-01 with the seven rates and 2 receipts, 0 invoices and 0 cancelled; the 14
  // amounts follow.
  const std::string record = "record 3 2010-01-01 22 7 0 3 101 101 100 2 0 0 ";
  struct Impossible {
    const char *what;
    std::vector<std::pair<std::string, std::string>> changes;
  };
  // The worked bounds: 200 × 366 × 86400 = 6,324,480,000 seconds, so 6,324,480,001 is one second
  // beyond. Receipts 8 + 2 in the record exceed receipt number 9. kMaxTotal in the day plus 1 in
  // the record is one grosz over. The report number below zero drops the record, because record 3
  // would otherwise be the reason.
  const std::vector<Impossible> cases = {
      {"receipt number below zero", {{"receipt-number", "receipt-number -1"}}},
      {"receipt number of nine digits",
       {{"receipt-number", "receipt-number 100000000"}}},
      {"receipt number at the largest long",
       {{"receipt-number", "receipt-number " + max}}},
      {"report number below zero",
       {{"report-number", "report-number -1"}, {"record", ""}}},
      {"report number of nine digits", {{"report-number", "report-number 100000000"}}},
      {"clock offset at the largest", {{"clock-offset", "clock-offset " + max}}},
      {"clock offset at the smallest",
       {{"clock-offset", "clock-offset -9223372036854775808"}}},
      {"clock offset beyond 200 years", {{"clock-offset", "clock-offset 6324480001"}}},
      {"clock offset beyond 200 years back",
       {{"clock-offset", "clock-offset -6324480001"}}},
      {"day's sales below zero", {{"day", day + "-1" + zeros(13)}}},
      {"day's sales at the largest", {{"day", day + max + zeros(13)}}},
      {"day's sales beyond the bound", {{"day", day + "9999999990000001" + zeros(13)}}},
      {"day's sales that overflow their sum",
       {{"day", day + "5000000000000000000 5000000000000000000" + zeros(12)}}},
      {"day's VAT above its sales",
       {{"day", day + "99999" + zeros(6) + " 100000" + zeros(6)}}},
      {"day's VAT below zero", {{"day", day + "99999" + zeros(6) + " -1" + zeros(6)}}},
      {"day's receipts below zero", {{"day", "day -1" + zeros(16)}}},
      {"day's invoices below zero", {{"day", "day 1 -1" + zeros(15)}}},
      {"day's cancelled below zero", {{"day", "day 1 0 -1" + zeros(14)}}},
      {"day's invoices of nine digits", {{"day", "day 1 100000000" + zeros(15)}}},
      {"day's cancelled of nine digits", {{"day", "day 1 0 100000000" + zeros(14)}}},
      {"more receipts counted than numbered", {{"day", "day 8" + zeros(16)}}},
      {"sales beyond the bound in the records and the day together",
       {{"day", day + "9999999990000000" + zeros(13)},
        {"record", record + "1" + zeros(13)}}},
      {"record's sales below zero", {{"record", record + "-1" + zeros(13)}}},
      {"record's VAT above its sales",
       {{"record", record + "1" + zeros(6) + " 2" + zeros(6)}}},
      {"record's receipts below zero",
       {{"record", "record 3 2010-01-01 22 7 0 3 101 101 100 -2" + zeros(16)}}},
      {"record numbered above the report number",
       {{"record", "record 4 2010-01-01 22 7 0 3 101 101 100" + zeros(17)}}},
      {"record numbered zero",
       {{"record", "record 0 2010-01-01 22 7 0 3 101 101 100" + zeros(17)}}},
      {"records out of order",
       {{"record 2", "record 2 2010-01-01 22 7 0 3 101 101 100" + zeros(17)}}},
      {"record given twice",
       {{"record 3x", "record 3 2010-01-01 22 7 0 3 101 101 100" + zeros(17)}}},
      {"header line wider than the paper",
       {{"header", "header " + std::string(41, 'x')}}},
      {"wide header line wider than the paper",
       {{"header", "header &c&w" + std::string(21, 'x')}}},
      {"footer line wider than the paper",
       {{"footer", "footer 2 " + std::string(41, 'x')}}},
      {"footer line given twice", {{"footer 2x", "footer 2 &cPA"}}},
      {"barcode of letters", {{"barcode", "barcode 12AB"}}},
      {"barcode of seventeen digits", {{"barcode", "barcode " + std::string(17, '1')}}},
      {"receipt number given twice", {{"receipt-number x", "receipt-number 10"}}},
      {"rates given twice", {{"rates x", "rates 23 8 5 0 101 101 100"}}},
      {"day given twice", {{"day x", "day 0" + zeros(16)}}},
      {"no receipt number", {{"receipt-number", ""}}},
      {"no day", {{"day", ""}}},
  };
  // Each case must be refused by parseMemory and by opening alike.
  for (const Impossible &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = sealedWith(c.changes);
    FiscalMemory memory;
    EXPECT_FALSE(parseMemory(text, &memory));
    writeFile(path_, text);
    std::int32_t error = -1;
    auto printer = open(&error);
    EXPECT_EQ(error, kStateFileDamaged);
    // When opening takes such a memory anyway, a day's requests still run on it, so what they do
    // with it is exercised.
    if (printer == nullptr) continue;
    // What a printer would do with it.
    for (const Step &step :
         join({{{"rtcget", "", {}}},
               kSimpleSale,
               {kDailyReport},
               {{"periodicrepbydates", "fd,1970-01-01\ntd,2099-12-31\nsu,0", {}}}}))
      printer->execute(toCommand(step));
  }
}

TEST_F(FiscalMemoryFile, FullMemoryRefusesWhatItCouldNotCount) {
  const std::string record = "record 3 2010-01-01 22 7 0 3 101 101 100 2 0 0 199998";
  // Sales at A that leave no room for a receipt of the largest amount.
  const std::string nearlyFull = std::to_string(kMaxTotal - 999'999'999 - 199'998 + 1);
  const Step invoice = kInvoice[0], receipt = kSimpleSale[0];
  struct Full {
    const char *what;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<Step> refused, accepted;
  };
  // Each case lists the requests refused with kFiscalMemoryFull and then those that must still
  // succeed; in the sales case the daily report adds no sales, so it is accepted.
  const std::vector<Full> cases = {
      {"receipt numbers used up",
       {{"receipt-number", "receipt-number 99999999"}},
       {receipt},
       {invoice, {"prncancel", "", {}}, kDailyReport}},
      {"report numbers used up",
       {{"report-number", "report-number 99999999"}},
       {kDailyReport},
       {receipt, {"prncancel", "", {}}, invoice}},
      {"invoices counted up",
       {{"day", "day 1 99999999 0 99999" + zeros(6) + " 18033" + zeros(6)}},
       {invoice},
       {receipt}},
      {"cancelled receipts counted up",
       {{"day", "day 1 0 99999999 99999" + zeros(6) + " 18033" + zeros(6)}},
       {receipt},
       {invoice}},
      {"sales at a rate nearly at the bound",
       {{"day", "day 1 0 0 " + nearlyFull + zeros(13)}},
       {receipt, invoice},
       {kDailyReport}},
  };
  for (const Full &c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path_, sealedWith(c.changes));
    std::int32_t error = -1;
    auto printer = open(&error);
    // A full memory is still within the bounds, so it opens; only what would take it beyond them
    // is refused.
    ASSERT_EQ(error, kOk);
    for (const Step &step : c.refused) {
      const Outcome outcome = printer->execute(toCommand(step));
      EXPECT_EQ(outcome.status, kFiscalMemoryFull) << step.name;
      EXPECT_EQ(field(outcome, "cm"), step.name);
    }
    run(*printer, c.accepted);
  }
  EXPECT_NE(describeStatus(kFiscalMemoryFull), nullptr);
}

TEST_F(FiscalMemoryFile, MemoryFilledToItsBoundsIsReadBack) {
  // With the record's 199,998, a sale of 999,999,999 brings rate A to exactly kMaxTotal, and
  // receipt 99,999,999 to kMaxNumber.
  const std::string roomForOne = std::to_string(kMaxTotal - 999'999'999 - 199'998);
  writeFile(path_, sealedWith({{"receipt-number", "receipt-number 99999998"},
                               {"day", "day 1 0 0 " + roomForOne + zeros(13)}}));
  std::int32_t error = -1;
  auto printer = open(&error);
  ASSERT_EQ(error, kOk);
  run(*printer, {{"trinit", "bm,0", {}},
                 {"trline", "na,A\nvt,0\npr,999999999", {}},
                 {"trend", "to,999999999", {}}});
  printer.reset();
  FiscalMemory memory;
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  EXPECT_EQ(memory.receiptNumber, kMaxNumber);
  // Both bounds are inclusive: a memory filled exactly to them is written and read back.
  EXPECT_EQ(lifetimeTotals(memory).gross[0], kMaxTotal);
  printer = open(&error);
  ASSERT_EQ(error, kOk);
  // The next receipt is refused, but a daily report still goes.
  EXPECT_EQ(printer->execute(toCommand(kSimpleSale[0])).status, kFiscalMemoryFull);
  run(*printer, {kDailyReport});
}

TEST_F(FiscalMemoryFile, DailyReportNeedsADateThatTheMemoryKeeps) {
  // A clock about 127 years behind, and one that runs past 2099: the daily
  // report would keep a date that no memory file holds.
  writeFile(path_, sealedWith({{"clock-offset", "clock-offset -3999999992"}}));
  std::int32_t error = -1;
  auto printer = open(&error);
  ASSERT_EQ(error, kOk);
  const Outcome refused = printer->execute(toCommand(kDailyReport));
  EXPECT_EQ(refused.status, kBadDate);
  EXPECT_EQ(field(refused, "cm"), "dailyrep");
  // Set to the last minute of 2099, the report is kept with that date.
  run(*printer, {{"rtcset", "", {{"da", "2099-12-31,23:59"}}}, kDailyReport});
  // One more minute of local time moves the clock from 2099-12-31 23:59 into 2100, so the next
  // report is refused.
  fixLocalTime("2010-01-01 16:10:30");
  EXPECT_EQ(printer->execute(toCommand(kDailyReport)).status, kBadDate);
  FiscalMemory memory;
  ASSERT_EQ(loadMemory(path_, &memory), kOk);
  EXPECT_EQ(memory.records.back().date, "2099-12-31");
}

TEST_F(FiscalMemoryFile, MissingFileIsAFreshMemory) {
  std::int32_t error = -1;
  auto printer = open(&error);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(error, kOk);
  EXPECT_EQ(readFile(path_), ""); // nothing written until something changes
}

#ifndef _WIN32
TEST_F(FiscalMemoryFile, KilledWhileWritingNeverLeavesAnUnreadableFile) {
  path_ = inMemoryPath("state");
  long lastNumber = 0;
  // Forty children, each killed by SIGALRM, whose default action ends the process, at a different
  // moment of its writes.
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::int32_t error = -1;
      auto printer = Printer::open(optionsWith("", path_), readyStatus(), &error);
      // Exit codes 3, 4 and 5 tell in the parent's message where a child ended without the signal.
      if (printer == nullptr) _exit(3);
      // One receipt is kept however slow the disk, then the timer kills the
      // child somewhere in an endless run of receipts.
      itimerval timer{};
      // The delay is 500 + (round × 7919) mod 4000 µs. Round 1 gives 500 + 3919 = 4419 µs and
      // round 2 gives 4338 µs, spread from 500 to 4499.
      timer.it_value.tv_usec = 500 + (round * 7919) % 4000;
      for (int receipt = 0; receipt < 100000; ++receipt) {
        for (const Step &step : kSimpleSale)
          if (printer->execute(toCommand(step)).status != kOk) _exit(4);
        // The timer is armed only after the first receipt, so each round keeps at least one more.
        if (receipt == 0) setitimer(ITIMER_REAL, &timer, nullptr);
      }
      _exit(5); // the timer never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    FiscalMemory memory;
    ASSERT_EQ(loadMemory(path_, &memory), kOk) << "round " << round;
    EXPECT_GT(memory.receiptNumber, lastNumber);
    // With no daily report, the day counts every receipt numbered, so the count and the number
    // move together or not at all.
    EXPECT_EQ(memory.day.receipts, memory.receiptNumber);
    lastNumber = memory.receiptNumber;
  }
  EXPECT_GT(lastNumber, 0);
}

// The numbers of the receipts and daily reports on the roll's whole lines
// from *offset on; *offset moves past them.
void readPrintedNumbers(const std::string &rollPath, std::size_t *offset,
                        std::vector<long> *receipts, std::vector<long> *reports) {
  // The closing line of a receipt or daily report: its kind, its number and a date and time.
  static const std::regex closing(
      R"((Paragon|Raport) nr ([0-9]+) +[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2})");
  std::ifstream roll(rollPath, std::ios::binary);
  roll.seekg(static_cast<std::streamoff>(*offset));
  std::string line;
  // A last line without a newline reaches end of file; it is left with offset before it, to be
  // read whole in a later call.
  while (std::getline(roll, line) && !roll.eof()) { // a line cut short waits
    *offset += line.size() + 1;
    std::smatch match;
    if (!std::regex_match(line, match, closing)) continue;
    (match[1] == "Paragon" ? receipts : reports)->push_back(std::stol(match[2]));
  }
}

TEST_F(FiscalMemoryFile, KilledAtAnyMomentNeverPrintsANumberTwice) {
  path_ = inMemoryPath("state");
  roll_ = inMemoryPath("roll");
  std::remove(roll_.c_str());
  std::remove(journalPath(path_).c_str());
  // A fixed seed makes the delays the same from run to run.
  std::minstd_rand random(13);
  std::uniform_int_distribution<int> delayUs(10, 600);
  std::size_t offset = 0;
  // The sets span all rounds, so a number printed again in any later round fails the insert.
  std::set<long> receipts, reports;
  for (int round = 0; round < 200; ++round) {
    const int delay = delayUs(random);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::int32_t error = -1;
      auto printer = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
      if (printer == nullptr) _exit(3);
      // Receipts, and a daily report after every two; the first one whole,
      // then killed by the timer somewhere in the others.
      for (int next = round;; ++next) {
        const std::vector<Step> steps =
            next % 3 == 2 ? std::vector<Step>{kDailyReport} : kSimpleSale;
        for (const Step &step : steps)
          if (printer->execute(toCommand(step)).status != kOk) _exit(4);
        // The timer starts after the first step list is whole, so the kill comes somewhere in the
        // following ones.
        if (next == round) {
          itimerval timer{};
          timer.it_value.tv_usec = delay;
          setitimer(ITIMER_REAL, &timer, nullptr);
        }
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);

    std::vector<long> printedReceipts, printedReports;
    // offset carries across rounds, so only the lines printed by this child are read.
    readPrintedNumbers(roll_, &offset, &printedReceipts, &printedReports);
    for (long n : printedReceipts)
      ASSERT_TRUE(receipts.insert(n).second) << "receipt " << n << " printed twice";
    for (long n : printedReports)
      ASSERT_TRUE(reports.insert(n).second) << "report " << n << " printed twice";
    FiscalMemory memory;
    ASSERT_EQ(loadMemory(path_, &memory), kOk) << "round " << round;
    // The journal reaches the memory's head, chained: what --verify checks.
    const JournalScan scan = scanJournal(readFile(journalPath(path_)), memory.journal);
    ASSERT_TRUE(scan.ok) << "round " << round << ": " << scan.why;
    if (!receipts.empty()) {
      // Nothing was printed that the memory didn't count: its numbers reach at least the largest
      // printed.
      ASSERT_GE(memory.receiptNumber, *receipts.rbegin()) << "round " << round;
    }
    if (!reports.empty()) {
      ASSERT_GE(memory.reportNumber, *reports.rbegin()) << "round " << round;
    }
  }
  // Over the 200 rounds, both receipts and reports must have been printed.
  EXPECT_FALSE(receipts.empty());
  EXPECT_FALSE(reports.empty());
}
#endif

} // namespace
} // namespace talmer
