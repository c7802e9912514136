// The paper roll, golden: what a person reads for a receipt with a discount,
// a currency payment, an invoice and a daily report.
#include "model/printer.h"
#include "model/printer_test_support.h"
#include "model/status_codes.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace talmer {
namespace {

using namespace talmer::testing;

class PaperRoll : public ::testing::Test {
protected:
  void SetUp() override {
    // Every stamp in the expected rolls reads 2010-01-01 16:09, the minute given here.
    fixLocalTime("2010-01-01 16:09:30");
    path_ = tempPath("roll");
    // Clears any file left at this path so that each test starts from an empty roll; roll() then
    // reads back only what this printer writes.
    std::remove(path_.c_str());
    std::int32_t error = -1;
    printer_ = Printer::open(optionsWith(path_, ""), status_, &error);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a printer
    // that did not open.
    ASSERT_EQ(error, kOk);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // What the steps add to the roll.
  std::string print(const std::vector<Step> &steps) {
    // The roll is read before and after the steps and only the appended tail is returned, so a
    // test can print setup steps first and compare only what follows. This relies on the file only
    // growing. A step that is refused is reported with its name, and the remaining steps still
    // run.
    const std::string before = roll();
    for (const Step &step : steps)
      EXPECT_EQ(printer_->execute(toCommand(step)).status, kOk) << step.name;
    return roll().substr(before.size());
  }

  std::string roll() const {
    // Binary mode returns the bytes as written, with no newline translation, so the UTF-8 text and
    // the line ends compare exactly against the raw strings.
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string path_;
  // Declared before printer_, so it is destroyed after the printer. A later test switches
  // paper-out on through this object after open.
  PrinterStatus status_;
  std::unique_ptr<Printer> printer_;
};

// The header, footer-lines and barcode steps print in a first call whose output is thrown away, so
// the expected text covers the receipt alone. A 10,00% bill discount on 100,00 leaves 90,00, and
// 90,00 at 23% carries 90×23/123 = 16,83 VAT.
TEST_F(PaperRoll, ReceiptWithBillDiscountHeaderFooterAndBarcode) {
  print({kHeader, kFooterLinesStep, kBarcode});
  EXPECT_EQ(print(kSaleWithDiscount), R"(           Drukarka fiskalna
    T A L M E R   O R B A   X T   2
----------------------------------------
            PARAGON FISKALNY
----------------------------------------
Towar A
  1 x 100,00                    100,00 A
Podsuma                           100,00
popołudniowy 10,00%               -10,00
----------------------------------------
Sprzedaż opodatk. A                90,00
Kwota PTU A 23%                    16,83
SUMA PTU                           16,83
----------------------------------------
SUMA PLN                           90,00
Gotówka                            90,00
----------------------------------------
Paragon nr 1            2010-01-01 16:09
 Z a p r a s z a m y   p o n o w n i e
   n a   w i e l k i e   z a k u p y
                PA PA PA
        ||||| ||| ||| ||| ||| ||
               1234567890

)");
}

// This printer has had no header step, so its own default header prints. 50,00 EUR at rate 2,3000
// counts as 115,00 PLN against a total of 100,00, which leaves 15,00 in change.
TEST_F(PaperRoll, ReceiptPaidInAForeignCurrency) {
  EXPECT_EQ(print(kSaleWithCurrency), R"(             SKLEP TESTOWY
           NIP 000-000-00-00
----------------------------------------
            PARAGON FISKALNY
----------------------------------------
Towar A
  1 x 100,00                    100,00 A
----------------------------------------
Sprzedaż opodatk. A               100,00
Kwota PTU A 23%                    18,70
SUMA PTU                           18,70
----------------------------------------
SUMA PLN                          100,00
Waluta EURO                    50,00 EUR
  kurs 2,3000                     115,00
Reszta                             15,00
----------------------------------------
Paragon nr 1            2010-01-01 16:09

)");
}

// The issuer and receiver lines come after the payment lines, and the closing line carries the
// invoice's own number rather than a receipt counter.
TEST_F(PaperRoll, InvoiceWithPersons) {
  EXPECT_EQ(print(kInvoiceWithPersons), R"(             SKLEP TESTOWY
           NIP 000-000-00-00
----------------------------------------
           FAKTURA VAT nr 102
----------------------------------------
Nabywca: HURTOWNIA
NIP: 123-456-78-90
Termin płatności:             2008-11-10
Forma płatności:                 gotówka
----------------------------------------
Towar A
  1 x 100,00                    100,00 A
----------------------------------------
Sprzedaż opodatk. A               100,00
Kwota PTU A 23%                    18,70
SUMA PTU                           18,70
----------------------------------------
SUMA PLN                          100,00
Gotówka                           100,00
Wystawił: Jan Wzorowy
Odebrał: Ewa Przykładowa
----------------------------------------
Faktura nr 102          2010-01-01 16:09

)");
}

// The first two calls end two receipts and an invoice, so the daily report counts them: A sales
// 90,00 + 100,00 + 100,00 + 99999,99 = 100289,99, and VAT 16,83 + 18,70 + 18,70 + 18699,19 =
// 18753,42. The simple sale is cancelled after its first line. It adds one cancelled receipt and
// takes no receipt number.
TEST_F(PaperRoll, FooterLaterCancelledReceiptAndDailyReport) {
  print({kHeader, kFooterLinesStep, kBarcode, kSaleWithDiscount[0],
         kSaleWithDiscount[1], kSaleWithDiscount[2], kSaleWithDiscount[3],
         kSaleWithCurrency[0], kSaleWithCurrency[1], kSaleWithCurrency[2],
         kSaleWithCurrency[3]});
  print(kInvoiceWithPersons);
  EXPECT_EQ(print({kSaleWithFooter[0],
                   kSaleWithFooter[1],
                   kSaleWithFooter[2],
                   kSaleWithFooter[3],
                   kSimpleSale[0],
                   kSimpleSale[1],
                   {"prncancel", "", {}},
                   kDailyReport}),
            R"(           Drukarka fiskalna
    T A L M E R   O R B A   X T   2
----------------------------------------
            PARAGON FISKALNY
----------------------------------------
Towar A
  1 x 99999,99                99999,99 A
----------------------------------------
Sprzedaż opodatk. A             99999,99
Kwota PTU A 23%                 18699,19
SUMA PTU                        18699,19
----------------------------------------
SUMA PLN                        99999,99
Gotówka                         99999,99
----------------------------------------
Paragon nr 3            2010-01-01 16:09
 Z a p r a s z a m y   p o n o w n i e
   n a   w i e l k i e   z a k u p y
                PA PA PA
        ||||| ||| ||| ||| ||| ||
               1234567890

           Drukarka fiskalna
    T A L M E R   O R B A   X T   2
----------------------------------------
            PARAGON FISKALNY
----------------------------------------
Towar A
  1 x 999,99                    999,99 A
----------------------------------------
       *** PARAGON ANULOWANY ***

           Drukarka fiskalna
    T A L M E R   O R B A   X T   2
----------------------------------------
         RAPORT DOBOWY FISKALNY
----------------------------------------
Sprzedaż A 23%                 100289,99
Kwota PTU A                     18753,42
Sprzedaż B 8%                       0,00
Kwota PTU B                         0,00
Sprzedaż C 5%                       0,00
Kwota PTU C                         0,00
Sprzedaż D 0%                       0,00
Kwota PTU D                         0,00
Sprzedaż G zw.                      0,00
SUMA PTU                        18753,42
SPRZEDAŻ RAZEM                 100289,99
Liczba paragonów                       3
Liczba faktur                          1
Paragony anulowane                     1
----------------------------------------
Dokumenty w dzienniku                  6
Skrót dziennika:
    3368a594b89d56a14d5e220ea578ea03
    33f98f8f0bde1a83dc00426759059295
----------------------------------------
Raport nr 1             2010-01-01 16:09

)");
}

// Each case spreads a bill discount or surcharge over several rates. The first case has three
// lines of 0,03 with 0,08 off, leaving 0,01 in all. Every share rounds down to 0 with the same
// remainder, so the single grosz goes to rate A, the first of the ties. The last case is a
// surcharge: 0,03 plus 0,01 gives 0,04, so A gets 0,02 and B and C get 0,01 each.
TEST_F(PaperRoll, BillDiscountSharesLeaveNoRateBelowZero) {
  struct Shared {
    std::vector<std::pair<int, int>> lines; ///< rate index, price
    std::string discount;                   ///< trdiscntbill's ParamList
    long long total;
  };
  const std::vector<Shared> cases = {
      {{{0, 3}, {1, 3}, {2, 3}}, "rd,1\nrw,8", 1},
      {{{0, 2}, {1, 2}, {2, 2}, {3, 2}, {6, 2}}, "rd,1\nrw,9", 1},
      {{{0, 333}, {1, 333}, {2, 334}}, "rd,1\nrp,9990", 1},
      {{{0, 5}, {6, 99999}}, "rd,1\nrw,99999", 5},
      {{{0, 1}, {1, 1}, {2, 1}}, "rd,0\nrw,1", 4},
  };
  // The optional minus is captured so that a negative share is matched and reported rather than
  // skipped as a non-matching line.
  const std::regex share("Sprzedaż opodatk. [A-G] +(-?)([0-9]+),([0-9]{2})");
  for (const Shared &c : cases) {
    SCOPED_TRACE(c.discount);
    // bm,0 opens a receipt, which every later trline needs.
    std::vector<Step> steps = {{"trinit", "bm,0", {}}};
    for (const auto &[rate, price] : c.lines)
      steps.push_back(
          {"trline",
           "na,A\nvt," + std::to_string(rate) + "\npr," + std::to_string(price),
           {}});
    steps.push_back({"trdiscntbill", c.discount, {}});
    steps.push_back({"trend", "to," + std::to_string(c.total), {}});
    std::istringstream printed(print(steps));
    // Each rate's share on the receipt: none below zero, and they add up.
    std::string line;
    std::smatch match;
    long long sum = 0;
    while (std::getline(printed, line)) {
      if (!std::regex_match(line, match, share)) continue;
      EXPECT_EQ(match[1], "") << line;
      // Converts "zł,gr" text to grosze: "16,83" gives 16×100 + 83 = 1683.
      const long long amount = std::stoll(match[2]) * 100 + std::stoll(match[3]);
      sum += match[1] == "-" ? -amount : amount;
    }
    // Rates whose share is zero print no line, so the sum comes only from the rates that still
    // hold something.
    EXPECT_EQ(sum, c.total);
  }
}

// Three feed lines are printed first. A line sent with no receipt open is then refused, and with
// paper out even the first step of a sale is refused. The roll still holds just the three feed
// lines afterwards, so neither refusal printed anything.
TEST_F(PaperRoll, FeedsPrintBlankLinesAndRefusalsPrintNothing) {
  EXPECT_EQ(print({{"papfeed", "ln,3", {}}}), "\n\n\n");
  EXPECT_NE(printer_->execute(toCommand({"trline", "na,A\nvt,0\npr,1", {}})).status,
            kOk);
  status_.setPaperOut(true);
  EXPECT_NE(printer_->execute(toCommand(kSimpleSale[0])).status, kOk);
  EXPECT_EQ(roll(), "\n\n\n");
}

} // namespace
} // namespace talmer
