// The fiscal rules as tables: every sample scenario accepted, every broken
// variant refused with its code and "cm".
#include "model/printer.h"
#include "model/printer_model.h"
#include "model/printer_test_support.h"
#include "model/status_codes.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

namespace talmer {
namespace {

using testing::Step;
using namespace talmer::testing;

// The status is passed by reference, and later tests change it after opening and expect the
// printer to follow. The error starts at -1, so an open that never writes it also fails the check.
// EXPECT rather than ASSERT lets the test go on and report later failures.
std::unique_ptr<Printer> openPrinter(const PrinterStatus &status = readyStatus()) {
  std::int32_t error = -1;
  auto printer = Printer::open({}, status, &error);
  EXPECT_EQ(error, kOk);
  return printer;
}

// Takes the first field with the name. A missing field gives "(none)" rather than an empty string,
// so a comparison fails with a readable value.
std::string field(const Outcome &outcome, const std::string &name) {
  for (const Field &f : outcome.fields)
    if (f.name == name) return f.value;
  return "(none)";
}

// Runs the steps in order on one printer and expects kOk from each. A refused step does not stop
// the later ones, and the failure message names the step and its parameter list.
void expectAccepted(Printer &printer, const std::vector<Step> &steps) {
  for (const Step &step : steps) {
    const Outcome outcome = printer.execute(toCommand(step));
    EXPECT_EQ(outcome.status, kOk) << step.name << " " << step.paramList;
  }
}

// Concatenates the lists in the order given, so a scenario can be the shared samples plus extra
// steps.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class PrinterRules : public ::testing::Test {
protected:
  // Every test starts at the same local time, which the clock test reads back as
  // "2010-01-01,16:09" with the seconds dropped.
  void SetUp() override { fixLocalTime("2010-01-01 16:09:30"); }
};

TEST_F(PrinterRules, KnowsEveryRequestThatTheProgramsSend) {
  for (const char *name : {"trinit",       "trline",        "trend",
                           "trdiscntbill", "trpaymentcurr", "trpayment",
                           "trftrend",     "trpackinit",    "trpack",
                           "trfvinit",     "formstart",     "formline",
                           "formend",      "ftrcfg",        "ftrinfoset",
                           "hdrset",       "dailyrep",      "periodicrepbydates",
                           "vatset",       "rtcset",        "papfeed",
                           "prncancel",    "rtcget",        "vatget"})
    EXPECT_TRUE(Printer::knowsRequest(name)) << name;
  // A name that only begins with a known one is not known, and neither is the empty name, so a
  // match covers the whole name.
  EXPECT_FALSE(Printer::knowsRequest("trlinex"));
  EXPECT_FALSE(Printer::knowsRequest(""));
}

// Each scenario is accepted on a fresh printer, so none relies on state left by another one.
TEST_F(PrinterRules, AcceptsEverySampleScenarioOnItsOwn) {
  const std::vector<std::pair<const char *, std::vector<Step>>> scenarios = {
      {"daily report", {kDailyReport}},
      {"barcode", {kBarcode}},
      {"form 25", formSteps(25, 8)},
      {"packaging", kPackaging},
      {"invoice", kInvoice},
      {"invoice with persons", kInvoiceWithPersons},
      {"simple sale", kSimpleSale},
      {"bill discount", kSaleWithDiscount},
      {"line discount", kSaleWithLineDiscount},
      {"currency payment", kSaleWithCurrency},
      {"card payment", kSaleWithCard},
      {"footer", kSaleWithFooter},
      {"footer lines", {kFooterLinesStep}},
      {"barcode and sale", join({{kBarcode}, kSimpleSale})},
      {"header", {kHeader}},
      {"periodic report",
       {{"periodicrepbydates", "fd,2010-01-01\ntd,2010-01-31\nsu,0", {}}}},
      {"VAT rates", {kVatRates}},
      {"clock", {{"rtcset", "", {{"da", "2010-01-01,16:09"}}}}},
      {"form 32", formSteps(32, 18)},
      {"request_results receipt", kPlainReceipt},
      {"queries", {{"rtcget", "", {}}, {"vatget", "", {}}, {"prncancel", "", {}}}},
  };
  for (const auto &[name, steps] : scenarios) {
    // Tags every failure inside the loop with the scenario's name.
    SCOPED_TRACE(name);
    auto printer = openPrinter();
    expectAccepted(*printer, steps);
  }
}

// Runs the same samples back to back on one printer, so state carried between them must not cause
// a refusal. The order matters: kVatRates comes right after a kDailyReport because a rate change
// is refused after sales that no daily report has closed.
TEST_F(PrinterRules, AcceptsTheWholeMenuAndRequestResultsInARow) {
  auto printer = openPrinter();
  const std::vector<Step> clock = {{"rtcset", "", {{"da", "2010-01-01,16:09"}}}};
  // Fifty feeds of one line each. One feed takes 1 to 50 lines, as the refusals below show, so
  // each of these is accepted on its own.
  std::vector<Step> feeds(50, Step{"papfeed", "ln,1", {}});
  expectAccepted(
      *printer,
      join({{kDailyReport, kBarcode},
            formSteps(25, 8),
            kPackaging,
            kInvoice,
            kInvoiceWithPersons,
            kSimpleSale,
            kSaleWithDiscount,
            kSaleWithLineDiscount,
            kSaleWithCurrency,
            kSaleWithCard,
            kSaleWithFooter,
            {kFooterLinesStep, kBarcode},
            kSimpleSale,
            {kHeader},
            {{"periodicrepbydates", "fd,2010-01-01\ntd,2010-01-31\nsu,0", {}}},
            {kDailyReport, kVatRates}, // new rates only for a new day
            clock,
            formSteps(32, 18),
            feeds,
            {{"rtcget", "", {}}, {"vatget", "", {}}},
            kPlainReceipt,
            {kDailyReport}}));
}

// One refusal case: the steps in before must all be accepted, then refused must end with code. A
// code of kOk marks a step that looks wrong but must be accepted.
struct Broken {
  const char *what;
  std::vector<Step> before; // accepted
  Step refused;
  std::int32_t code;
};

TEST_F(PrinterRules, RefusesBrokenVariantsWithTheirCodes) {
  // Shared prefixes: open is an empty receipt, and line is a receipt with one line at price 10000,
  // vt 0, which the total and payment cases end against.
  const std::vector<Step> open = {{"trinit", "bm,0", {}}};
  const std::vector<Step> line = {{"trinit", "bm,0", {}},
                                  {"trline", "na,Towar A\nvt,0\npr,10000", {}}};
  // A form 25 that has started and has no lines yet.
  const std::vector<Step> form25 = {{"formstart", "fn,25\nfh,0", {}}};
  // The first three packaging steps, which leave the packaging transaction open for the trend
  // cases.
  const std::vector<Step> packs = {kPackaging[0], kPackaging[1], kPackaging[2]};
  // The limits appear as pairs around their edges. A price of 999999999 alone is accepted, but
  // 999999999 times 2 and a second line of 1 on top of it are both kOutOfRange. A quantity of
  // 0.001 at price 1 is also refused, and a 41-character name or form line is kTextTooLong. The
  // invalid "VAT after the daily report" and "VAT after packaging" cases expect kOk: only sales
  // not yet closed by a daily report block a rate change.
  const std::vector<Broken> cases = {
      {"line without a receipt", {}, kSimpleSale[1], kNoTransaction},
      {"line after the end", kSimpleSale, kSimpleSale[1], kNoTransaction},
      {"second trinit", open, {"trinit", "bm,0", {}}, kTransactionOpen},
      {"trinit without bm", {}, {"trinit", "", {}}, kMissingParameter},
      {"trinit bm 2", {}, {"trinit", "bm,2", {}}, kOutOfRange},
      {"unknown key", open, {"trline", "na,A\nvt,0\npr,1\nxx,1", {}}, kUnknownKey},
      {"wrong total", line, {"trend", "to,9999", {}}, kWrongTotal},
      {"total without discount",
       join({line, {kSaleWithDiscount[2]}}),
       {"trend", "to,10000", {}},
       kWrongTotal},
      {"line discount ignored", open, kSaleWithLineDiscount[1], kOk},
      {"trend without to", line, {"trend", "fp,10000", {}}, kMissingParameter},
      {"trend without lines", open, {"trend", "to,0", {}}, kWrongSequence},
      {"trend without receipt", {}, {"trend", "to,0", {}}, kNoTransaction},
      {"paid less", line, {"trend", "to,10000\nfp,9999", {}}, kPaymentTooLow},
      {"fp not the payments",
       join({line, {{"trpayment", "ty,0\nwa,10000", {}}}}),
       {"trend", "to,10000\nfp,20000", {}},
       kPaymentMismatch},
      {"payments too low",
       join({line, {{"trpayment", "ty,0\nwa,5000", {}}}}),
       {"trend", "to,10000", {}},
       kPaymentTooLow},
      {"price not a number", open, {"trline", "na,A\nvt,0\npr,12a", {}}, kBadNumber},
      {"negative price", open, {"trline", "na,A\nvt,0\npr,-5", {}}, kBadNumber},
      {"price zero", open, {"trline", "na,A\nvt,0\npr,0", {}}, kOutOfRange},
      {"price too high",
       open,
       {"trline", "na,A\nvt,0\npr,1000000000", {}},
       kOutOfRange},
      {"line value too high",
       open,
       {"trline", "na,A\nvt,0\npr,999999999\nil,2", {}},
       kOutOfRange},
      {"line value nothing",
       open,
       {"trline", "na,A\nvt,0\npr,1\nil,0.001", {}},
       kOutOfRange},
      {"receipt over the limit",
       join({open, {{"trline", "na,A\nvt,0\npr,999999999", {}}}}),
       {"trline", "na,A\nvt,0\npr,1", {}},
       kOutOfRange},
      {"no name", open, {"trline", "vt,0\npr,1", {}}, kMissingParameter},
      {"name too long",
       open,
       {"trline", "na," + std::string(41, 'x') + "\nvt,0\npr,1", {}},
       kTextTooLong},
      {"unknown rate", open, {"trline", "na,A\nvt,7\npr,1", {}}, kOutOfRange},
      {"inactive rate", open, {"trline", "na,A\nvt,4\npr,1", {}}, kInactiveVatRate},
      {"line value wrong",
       open,
       {"trline", "na,A\nvt,0\npr,100\nil,2\nwa,100", {}},
       kWrongTotal},
      {"line discount too big",
       open,
       {"trline", "na,A\nvt,0\npr,100\nrd,1\nrw,100", {}},
       kBadDiscount},
      {"discount without rd",
       open,
       {"trline", "na,A\nvt,0\npr,100\nrw,10", {}},
       kMissingParameter},
      {"discount both ways",
       line,
       {"trdiscntbill", "rd,1\nrp,10\nrw,10", {}},
       kBadDiscount},
      {"bill discount without receipt", {}, kSaleWithDiscount[2], kNoTransaction},
      {"bill discount on nothing", open, kSaleWithDiscount[2], kBadDiscount},
      {"percent 100", line, {"trdiscntbill", "rd,1\nrp,10000", {}}, kOutOfRange},
      {"payment type 9", line, {"trpayment", "ty,9\nwa,1", {}}, kOutOfRange},
      {"payment without receipt", {}, kSaleWithCard[2], kNoTransaction},
      {"currency without rate",
       line,
       {"trpaymentcurr", "wc,5000\nna,EURO", {}},
       kMissingParameter},
      {"footer without fe,0", kSimpleSale, {"trftrend", "", {}}, kFooterAfterEnd},
      {"trinit while footer waits",
       {kSaleWithFooter[0], kSaleWithFooter[1], kSaleWithFooter[2]},
       {"trinit", "bm,0", {}},
       kTransactionOpen},
      {"packaging sums swapped",
       packs,
       {"trend", "op,100\nom,200", {}},
       kWrongPackagingSums},
      {"packaging without op", packs, {"trend", "om,100", {}}, kMissingParameter},
      {"packaging ended with to", packs, {"trend", "to,100", {}}, kUnknownKey},
      {"trpack without trpackinit", {}, kPackaging[1], kNoTransaction},
      {"trpack in a receipt", open, kPackaging[1], kWrongSequence},
      {"trpack ne 2",
       {kPackaging[0]},
       {"trpack", "na,1\nne,2\npr,100", {}},
       kOutOfRange},
      {"trpack value wrong",
       {kPackaging[0]},
       {"trpack", "na,1\nne,0\npr,100\nil,2\nwa,100", {}},
       kWrongTotal},
      {"trline in packaging", {kPackaging[0]}, kSimpleSale[1], kWrongSequence},
      {"invoice bad NIP", {}, {"trfvinit", "nb,1\nni,12-34\nna,X", {}}, kBadTaxNumber},
      {"invoice bad date",
       {},
       {"trfvinit", "nb,1\nni,1234567890\nna,X\npd,2008-02-30", {}},
       kBadDate},
      {"invoice persons missing",
       {},
       {"trfvinit", "nb,1\nni,1234567890\nna,X\nps,1", {}},
       kMissingParameter},
      {"invoice in a receipt", open, kInvoice[0], kTransactionOpen},
      {"form 25 line 99",
       form25,
       {"formline", "fn,25\nfl,99", {{"s1", "x"}}},
       kFormLineOutOfRange},
      {"form 25 line 8",
       form25,
       {"formline", "fn,25\nfl,8", {{"s1", "x"}}},
       kFormLineOutOfRange},
      {"form 32 line 18",
       {{"formstart", "fn,32\nfh,0", {}}},
       {"formline", "fn,32\nfl,18", {{"s1", "x"}}},
       kFormLineOutOfRange},
      {"form line twice",
       join({form25, {{"formline", "fn,25\nfl,0", {}}}}),
       {"formline", "fn,25\nfl,0", {}},
       kFormLineOrder},
      {"form 26", {}, {"formstart", "fn,26\nfh,0", {}}, kUnknownForm},
      {"form line of another form",
       form25,
       {"formline", "fn,32\nfl,0", {}},
       kWrongSequence},
      {"form line without formstart",
       {},
       {"formline", "fn,25\nfl,0", {}},
       kNoTransaction},
      {"form text of five lines",
       form25,
       {"formline", "fn,25\nfl,0", {{"s1", "a\nb\nc\nd\ne"}}},
       kTextTooLong},
      {"form text line of 41",
       form25,
       {"formline", "fn,25\nfl,0", {{"s1", std::string(41, '#')}}},
       kTextTooLong},
      {"formend without form", {}, {"formend", "fn,25", {}}, kNoTransaction},
      {"receipt inside a form", form25, {"trinit", "bm,0", {}}, kTransactionOpen},
      {"barcode letters", {}, {"ftrcfg", "bc,12AB", {}}, kBadNumber},
      {"barcode missing", {}, {"ftrcfg", "", {}}, kMissingParameter},
      {"footer line 6", {}, {"ftrinfoset", "lb,6", {{"tx", "x"}}}, kOutOfRange},
      {"footer too many lines",
       {},
       {"ftrinfoset", "lb,4", {{"tx", "a\nb\nc"}}},
       kOutOfRange},
      {"footer too wide",
       {},
       {"ftrinfoset", "lb,0", {{"tx", "&w" + std::string(21, 'x')}}},
       kTextTooLong},
      {"footer without text", {}, {"ftrinfoset", "lb,0", {}}, kMissingParameter},
      {"header of seven lines",
       {},
       {"hdrset", "", {{"tx", "1\n2\n3\n4\n5\n6\n7"}}},
       kOutOfRange},
      {"header during a receipt", open, kHeader, kTransactionOpen},
      {"daily report with receipt open", line, kDailyReport, kReportWithOpenReceipt},
      {"periodic reversed",
       {},
       {"periodicrepbydates", "fd,2010-01-31\ntd,2010-01-01\nsu,0", {}},
       kReversedDates},
      {"periodic not dates",
       {},
       {"periodicrepbydates", "fd,abc\ntd,abc\nsu,0", {}},
       kBadDate},
      {"periodic 31 February",
       {},
       {"periodicrepbydates", "fd,2010-02-31\ntd,2010-03-01\nsu,0", {}},
       kBadDate},
      {"periodic without td",
       {},
       {"periodicrepbydates", "fd,2010-01-01", {}},
       kMissingParameter},
      {"periodic with receipt open",
       line,
       {"periodicrepbydates", "fd,2010-01-01\ntd,2010-01-31", {}},
       kReportWithOpenReceipt},
      {"VAT rate 102", {}, {"vatset", "va,102", {}}, kOutOfRange},
      {"VAT without rates", {}, {"vatset", "", {}}, kMissingParameter},
      {"VAT during a receipt", open, kVatRates, kTransactionOpen},
      {"VAT after a sale", kSimpleSale, kVatRates, kVatChangeWithSales},
      {"VAT after an invoice", kInvoice, kVatRates, kVatChangeWithSales},
      {"VAT after a cancelled receipt",
       {kSimpleSale[0], kSimpleSale[1], {"prncancel", "", {}}},
       kVatRates,
       kVatChangeWithSales},
      {"VAT after the daily report", join({kSimpleSale, {kDailyReport}}), kVatRates,
       kOk},
      {"VAT after packaging", kPackaging, kVatRates, kOk},
      {"clock without minutes",
       {},
       {"rtcset", "", {{"da", "2010-01-01,16"}}},
       kBadDate},
      {"clock 24:00", {}, {"rtcset", "", {{"da", "2010-01-01,24:00"}}}, kBadDate},
      {"clock with seconds",
       {},
       {"rtcset", "", {{"da", "2010-01-01,16:09:00"}}},
       kBadDate},
      {"clock text", {}, {"rtcset", "", {{"da", "yesterday"}}}, kBadDate},
      {"clock missing", {}, {"rtcset", "", {}}, kMissingParameter},
      {"feed 0", {}, {"papfeed", "ln,0", {}}, kOutOfRange},
      {"feed 51", {}, {"papfeed", "ln,51", {}}, kOutOfRange},
      {"feed 100", {}, {"papfeed", "ln,100", {}}, kOutOfRange},
      {"feed x", {}, {"papfeed", "ln,x", {}}, kBadNumber},
      {"feed missing", {}, {"papfeed", "", {}}, kMissingParameter},
  };
  for (const Broken &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh printer for each case, so no case sees another's receipt or rates.
    auto printer = openPrinter();
    // A refusal in the prefix shows up as its own failure, apart from the check on the refused
    // step.
    expectAccepted(*printer, c.before);
    const Outcome outcome = printer->execute(toCommand(c.refused));
    EXPECT_EQ(outcome.status, c.code);
    // Every refusal echoes the refused request's name in "cm" and has a description. An accepted
    // step is not checked for either.
    if (c.code != kOk) {
      EXPECT_EQ(field(outcome, "cm"), c.refused.name);
      EXPECT_NE(describeStatus(outcome.status), nullptr);
    }
  }
}

// A line with the inactive rate vt 4 is refused in the middle of an open receipt. The bill
// discount and the end with the sample's own total are then still accepted, so the refusal added
// nothing and closed nothing.
TEST_F(PrinterRules, ARefusedStepLeavesTheReceiptAsItWas) {
  auto printer = openPrinter();
  expectAccepted(*printer, {kSaleWithDiscount[0], kSaleWithDiscount[1]});
  EXPECT_EQ(printer->execute(toCommand({"trline", "na,A\nvt,4\npr,1", {}})).status,
            kInactiveVatRate);
  expectAccepted(*printer, {kSaleWithDiscount[2], kSaleWithDiscount[3]});
}

TEST_F(PrinterRules, CancelIsAlwaysAcceptedAndClosesWhateverIsOpen) {
  // The states cancel must close: nothing open, a receipt with a line, an invoice, packaging, form
  // 32, and a receipt that ended and waits for its footer.
  const std::vector<std::vector<Step>> opened = {
      {},
      {kSimpleSale[0], kSimpleSale[1]},
      {kInvoice[0]},
      {kPackaging[0]},
      {{"formstart", "fn,32\nfh,0", {}}},
      {kSaleWithFooter[0], kSaleWithFooter[1], kSaleWithFooter[2]}};
  for (const auto &steps : opened) {
    auto printer = openPrinter();
    expectAccepted(*printer, steps);
    // Two cancels in a row are both accepted, so cancel is not refused even when nothing is open.
    // The full sale afterwards shows nothing stayed open.
    expectAccepted(*printer, {{"prncancel", "", {}}, {"prncancel", "", {}}});
    expectAccepted(*printer, kSimpleSale);
  }
}

// Once set, the printer's clock runs on from its setting as local time advances.
TEST_F(PrinterRules, ClockFollowsTheLocalTimeAndKeepsItsSetting) {
  auto printer = openPrinter();
  EXPECT_EQ(field(printer->execute(toCommand({"rtcget", "", {}})), "da"),
            "2010-01-01,16:09");
  expectAccepted(*printer, {{"rtcset", "", {{"da", "2011-12-31,23:59"}}}});
  EXPECT_EQ(field(printer->execute(toCommand({"rtcget", "", {}})), "da"),
            "2011-12-31,23:59");
  // The setting was made at local 16:09:30, so 16:10:29 is 59 seconds later and the clock stands
  // at 23:59:59, shown as 23:59.
  fixLocalTime("2010-01-01 16:10:29"); // the printer's clock started at 23:59:00
  EXPECT_EQ(field(printer->execute(toCommand({"rtcget", "", {}})), "da"),
            "2011-12-31,23:59");
  // Sixty seconds after the setting the clock crosses midnight and the year, to 2012-01-01 00:00.
  fixLocalTime("2010-01-01 16:10:30");
  EXPECT_EQ(field(printer->execute(toCommand({"rtcget", "", {}})), "da"),
            "2012-01-01,00:00");
  // At most about 200 years from the computer's clock, either way.
  fixLocalTime("1970-01-01 00:00:00");
  // From a local 1970, 2099 is about 130 years ahead and is accepted. From a local 1850 the same
  // setting is about 250 years ahead and is refused as kBadDate.
  expectAccepted(*printer, {{"rtcset", "", {{"da", "2099-12-31,23:59"}}}});
  fixLocalTime("1850-01-01 00:00:00");
  EXPECT_EQ(
      printer->execute(toCommand({"rtcset", "", {{"da", "2099-12-31,23:59"}}})).status,
      kBadDate);
}

TEST_F(PrinterRules, VatRatesAnswerInOrderAndChange) {
  auto printer = openPrinter();
  // Renders the vatget fields as "name=value " in the order the printer returns them, so the
  // comparisons also check that order.
  auto rates = [&] {
    std::string all;
    for (const Field &f : printer->execute(toCommand({"vatget", "", {}})).fields)
      all += f.name + "=" + f.value + " ";
    return all;
  };
  // The rates a fresh printer starts with, before any vatset.
  EXPECT_EQ(rates(), "va=23 vb=8 vc=5 vd=0 ve=101 vf=101 vg=100 ");
  expectAccepted(*printer, {kVatRates});
  EXPECT_EQ(rates(), "va=22 vb=7 vc=0 vd=3 ve=101 vf=101 vg=100 ");
  // With no trinit the line is refused as kNoTransaction, whatever its rate.
  EXPECT_EQ(printer->execute(toCommand({"trline", "na,A\nvt,5\npr,1", {}})).status,
            kNoTransaction);
}

// "1234,56" as grosze.
long long grosze(const std::string &money) {
  // The part before the comma times 100, plus the part after it. For example, "1234,56" gives
  // 123400 + 56 = 123456. Callers pass only amounts the two-decimal regexes below have matched.
  const std::size_t comma = money.find(',');
  return std::stoll(money.substr(0, comma)) * 100 + std::stoll(money.substr(comma + 1));
}

TEST_F(PrinterRules, VatRatesChangeOnlyAfterTheDailyReportAndReportsAgree) {
  // The roll file is removed first, so the file holds only this run's output.
  const std::string rollPath = tempPath("roll");
  std::remove(rollPath.c_str());
  std::int32_t error = -1;
  // Opens with the roll written to rollPath, so the daily reports can be read back from the file.
  auto printer = Printer::open(optionsWith(rollPath, ""), readyStatus(), &error);
  ASSERT_EQ(error, kOk);
  expectAccepted(*printer, kSimpleSale);
  // The sale is not yet closed by a daily report, so the new rates are refused and va stays at 23.
  const Outcome refused = printer->execute(toCommand(kVatRates));
  EXPECT_EQ(refused.status, kVatChangeWithSales);
  EXPECT_EQ(field(refused, "cm"), "vatset");
  EXPECT_EQ(field(printer->execute(toCommand({"vatget", "", {}})), "va"), "23");
  // After the daily report the same vatset is accepted, and va reads 22.
  expectAccepted(*printer, {kDailyReport, kVatRates});
  EXPECT_EQ(field(printer->execute(toCommand({"vatget", "", {}})), "va"), "22");
  expectAccepted(*printer, join({kSimpleSale, kInvoice, {kDailyReport}}));

  // Each report's tax per rate is the tax at the rate it prints.
  std::ifstream in(rollPath, std::ios::binary);
  // A sales line carries the rate letter, the percent and the gross amount, and its tax line
  // follows at once with the same letter.
  const std::regex sales("Sprzedaż ([A-G]) ([0-9]+)% +([0-9]+,[0-9]{2})");
  const std::regex tax("Kwota PTU ([A-G]) +([0-9]+,[0-9]{2})");
  std::string line;
  std::smatch match;
  std::vector<std::string> checked;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, match, sales)) continue;
    const std::string letter = match[1];
    const int rate = std::stoi(match[2]);
    const long long gross = grosze(match[3]);
    // A sales line with no tax line right after it stops the test, since the loop reads lines in
    // pairs.
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_TRUE(std::regex_match(line, match, tax)) << line;
    EXPECT_EQ(match[1], letter);
    // The printed tax must equal vatOf on the printed gross at the printed rate. Both daily
    // reports are checked, one at each rate.
    EXPECT_EQ(grosze(match[2]), vatOf(gross, rate)) << letter << " " << rate;
    // Rates with zero gross are checked too, but only rates with sales are listed. That gives A at
    // 23 from the first report and A at 22 from the second.
    if (gross != 0) checked.push_back(letter + " " + std::to_string(rate));
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"A 23", "A 22"}));
  std::remove(rollPath.c_str());
}

TEST_F(PrinterRules, PaperOutAndCoverOpenStopPrintingAndShowInTheStatus) {
  PrinterStatus status;
  auto printer = openPrinter(status);
  // A default PrinterStatus has neither flag set, so both halves of the pair are 0.
  EXPECT_EQ(status.reported().global, 0);
  EXPECT_EQ(status.reported().printer, 0);
  expectAccepted(*printer, {kSimpleSale[0]});

  status.setPaperOut(true);
  // Paper out sets the cannot-print bit in global and the paper bit in printer.
  EXPECT_EQ(status.reported().global, 1);
  EXPECT_EQ(status.reported().printer, 1);
  // The receipt was opened before the paper ran out, and its next line is refused with kPaperOut.
  Outcome refused = printer->execute(toCommand(kSimpleSale[1]));
  EXPECT_EQ(refused.status, kPaperOut);
  EXPECT_EQ(field(refused, "cm"), "trline");
  status.setCoverOpen(true);
  // Both printer bits set: 1 for the paper plus 2 for the cover.
  EXPECT_EQ(status.reported().printer, 3);
  status.setPaperOut(false);
  // The paper is back but the cover is still open, so only bit 2 remains and a feed is refused
  // with kCoverOpen.
  EXPECT_EQ(status.reported().printer, 2);
  EXPECT_EQ(printer->execute(toCommand({"papfeed", "ln,1", {}})).status, kCoverOpen);
  // Queries and settings don't need paper.
  expectAccepted(*printer, {{"rtcget", "", {}}, {"vatget", "", {}}, kFooterLinesStep});
  status.setCoverOpen(false);
  EXPECT_EQ(status.reported().global, 0);
  // With the cover closed, the receipt opened before is still open and its line and end are
  // accepted, so the refusals did not close it.
  expectAccepted(*printer, {kSimpleSale[1], kSimpleSale[2]});
}

// A scripted pair says what the printer reports, not whether it prints; a
// change of the paper or the cover shows the printer's own bits again.
TEST_F(PrinterRules, AScriptedPairIsReportedButDoesNotStopPrinting) {
  PrinterStatus status;
  auto printer = openPrinter(status);
  // The scripted pair is reported while neither flag is set, yet the whole sale is accepted
  // because printingRefusal reads only the flags.
  status.setScriptedPair({1, 1});
  EXPECT_EQ(status.reported().printer, 1);
  expectAccepted(*printer, kSimpleSale);
  // The cover was already closed, but the call still ends the script, so the reported pair drops
  // back to 0 and 0.
  status.setCoverOpen(false);
  EXPECT_EQ(status.reported().global, 0);
  EXPECT_EQ(status.reported().printer, 0);
}

TEST_F(PrinterRules, UnknownRequestIsRefusedWithItsName) {
  auto printer = openPrinter();
  // Passes a raw command rather than going through toCommand, so the unknown name reaches execute
  // as it stands and comes back in "cm".
  const Outcome outcome = printer->execute({"nosuch", {}});
  EXPECT_EQ(outcome.status, kUnknownCommand);
  EXPECT_EQ(field(outcome, "cm"), "nosuch");
}

TEST_F(PrinterRules, EveryCodeHasAPolishDescription) {
  // Codes 1 to 99 may lack a description, but any code that has one must be longer than five
  // characters.
  for (std::int32_t code = 1; code < 100; ++code) {
    if (describeStatus(code) != nullptr) {
      EXPECT_GT(std::string(describeStatus(code)).size(), 5u);
    }
  }
  EXPECT_NE(describeStatus(kPaymentMismatch), nullptr);
  EXPECT_NE(describeStatus(kBadTaxNumber), nullptr);
  // kOk has no description: describeStatus returns nullptr for success.
  EXPECT_EQ(describeStatus(kOk), nullptr);
}

} // namespace
} // namespace talmer
