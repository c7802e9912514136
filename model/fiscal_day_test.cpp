// The fiscal day (a daily report is due before a later day's sales) and the
// capacity of the fiscal memory.
#include "model/fiscal_memory.h"
#include "model/printer.h"
#include "model/printer_test_support.h"
#include "model/status_codes.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace talmer {
namespace {

using namespace talmer::testing;

// Each test runs on a fixed clock with its own state, roll and journal files, removed before and
// after.
class FiscalDay : public ::testing::Test {
protected:
  void SetUp() override {
    fixLocalTime("2010-01-01 16:09:30");
    path_ = tempPath("state");
    roll_ = tempPath("roll");
    // Leftovers from an earlier run are removed, so the printer starts without a memory file.
    for (const std::string &p : {path_, roll_, journalPath(path_)})
      std::remove(p.c_str());
  }
  void TearDown() override {
    printer_.reset();
    // The printer is released first, so that its files, the .lock one included, can be removed.
    for (const std::string &p : {path_, roll_, journalPath(path_), path_ + ".lock"})
      std::remove(p.c_str());
  }
  void open() {
    // Releasing the old printer before opening lets the new one take the same memory file.
    printer_.reset(); // its memory file is free again
    std::int32_t error = -1;
    printer_ = Printer::open(optionsWith(roll_, path_), readyStatus(), &error);
    ASSERT_EQ(error, kOk);
  }
  std::int32_t status(const Step &step) {
    return printer_->execute(toCommand(step)).status;
  }
  std::string roll() const {
    std::ifstream in(roll_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string path_, roll_;
  std::unique_ptr<Printer> printer_;
};

TEST_F(FiscalDay, ALaterDaysSaleWaitsForTheDailyReport) {
  open();
  for (const Step &step : kSimpleSale)
    ASSERT_EQ(status(step), kOk);
  // The next morning, while the previous day has sales but no daily report yet.
  fixLocalTime("2010-01-02 08:00:00");
  EXPECT_EQ(status(kSimpleSale[0]), kDailyReportDue);
  EXPECT_NE(describeStatus(kDailyReportDue), nullptr);
  // Kept across runs: the open day is in the memory.
  ASSERT_NO_FATAL_FAILURE(open());
  // After a reopen the refusal stands, because the open day was read back from the memory file.
  EXPECT_EQ(status(kSimpleSale[0]), kDailyReportDue);
  ASSERT_EQ(status(kDailyReport), kOk);
  EXPECT_EQ(status(kSimpleSale[0]), kOk);
}

TEST_F(FiscalDay, AFullMemoryRefusesSalesButPrintsItsReports) {
  FiscalMemory memory;
  // Writes capacity minus one records, numbered 1 upward, straight into a memory file.
  for (std::size_t n = 1; n < kDailyRecordCapacity; ++n)
    memory.records.push_back(
        {static_cast<long>(n), "2009-01-01", memory.rates, {}, {}});
  // The report counter matches the last record, as possibleMemory requires of record numbers.
  memory.reportNumber = static_cast<long>(kDailyRecordCapacity) - 1;
  std::ofstream(path_, std::ios::binary) << serializeMemory(memory);
  open();
  // This report fills the last free record.
  ASSERT_EQ(status(kDailyReport), kOk); // the last one: none left, said so
  EXPECT_NE(roll().find("UWAGA: wolnych raportów                0"), std::string::npos);
  EXPECT_EQ(status(kSimpleSale[0]), kFiscalMemoryFull);
  EXPECT_EQ(status(kInvoice[0]), kFiscalMemoryFull);
  // A full memory still prints a daily report; it adds no record, as the size check at the end
  // shows.
  ASSERT_EQ(status(kDailyReport), kOk);
  EXPECT_NE(roll().find("PAMIĘĆ FISKALNA ZAPEŁNIONA"), std::string::npos);
  EXPECT_EQ(status({"periodicrepbydates", "fd,2009-01-01\ntd,2010-12-31", {}}), kOk);
  EXPECT_EQ(printer_->memory().records.size(), kDailyRecordCapacity);
}

} // namespace
} // namespace talmer
