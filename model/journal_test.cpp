// Documents as the model makes them, and the journal that keeps them.
#include "model/document.h"
#include "model/fiscal_memory.h"
#include "model/journal.h"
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

// A file that can't be opened reads as an empty string.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Documents : public ::testing::Test {
protected:
  // The clock is fixed so that every document's time is "2010-01-01 16:09", which the expected
  // texts rely on. Files left by an earlier run are removed so that each test starts with an empty
  // memory and journal.
  void SetUp() override {
    fixLocalTime("2010-01-01 16:09:30");
    roll_ = tempPath("roll");
    state_ = tempPath("state");
    for (const std::string &path : {roll_, state_, journalPath(state_)})
      std::remove(path.c_str());
  }
  void TearDown() override {
    // The printer goes first so that it releases the lock file beside the state before the files
    // are removed.
    printer_.reset();
    for (const std::string &path :
         {roll_, state_, journalPath(state_), state_ + ".lock"})
      std::remove(path.c_str());
  }
  std::int32_t open(const std::string &state) {
    // The old printer is destroyed first, since a second one opening the same state would find the
    // lock busy. An empty state keeps memory and journal in the process.
    printer_.reset();
    std::int32_t error = -1;
    printer_ = Printer::open(optionsWith(roll_, state), readyStatus(), &error);
    return error;
  }
  void run(const std::vector<Step> &steps) {
    for (const Step &step : steps)
      ASSERT_EQ(printer_->execute(toCommand(step)).status, kOk) << step.name;
  }
  std::string last() const {
    const std::vector<std::string> documents = printer_->documents();
    // An empty string stands for no document yet.
    return documents.empty() ? std::string() : documents.back();
  }

  std::string roll_, state_;
  std::unique_ptr<Printer> printer_;
};

TEST_F(Documents, EachClosedPrintoutIsOneDocumentMadeAsItPrints) {
  // With no state path, the journal lives in the process.
  ASSERT_EQ(open(""), kOk);
  run(kSimpleSale);
  const std::string receipt = last();
  EXPECT_EQ(
      receipt.rfind("{\"seq\":1,\"kind\":\"receipt\",\"number\":1,"
                    "\"time\":\"2010-01-01 16:09\",\"items\":[{\"name\":\"Towar "
                    "A\",\"quantity\":1,\"price\":99999,\"value\":99999,\"rate\":"
                    "\"A\",\"discount\":0}],\"rates\":{\"A\":{\"gross\":99999,"
                    "\"vat\":18699}},\"total\":99999,\"payments\":[{\"type\":"
                    "\"cash\",\"name\":\"Gotówka\",\"amount\":99999}],\"change\":0,"
                    "\"lines\":[",
                    0),
      0u)
      << receipt;
  // Its lines are the roll's, each as a JSON string.
  std::istringstream rolled(readFile(roll_));
  std::string lines, line;
  while (std::getline(rolled, line))
    lines += (lines.empty() ? "" : ",") + jsonString(line);
  // The roll's lines, joined as JSON strings, must sit right before the hash field. That shows the
  // document holds exactly what was printed.
  EXPECT_NE(receipt.find("\"lines\":[" + lines + "],\"hash\":\""), std::string::npos)
      << receipt;

  struct Case {
    std::vector<Step> steps;
    std::string begins;
  };
  // Each case closes one document after the sale's seq 1, so seq runs from 2 to 8. The cancelled
  // receipt, the packaging and the reports without a count carry a null number, while the
  // invoice's number is a string.
  const Case cases[] = {
      {{kSimpleSale[0], kSimpleSale[1], {"prncancel", "", {}}},
       "{\"seq\":2,\"kind\":\"cancelled\",\"number\":null,"},
      {kInvoice, "{\"seq\":3,\"kind\":\"invoice\",\"number\":\"102\","},
      {kPackaging, "{\"seq\":4,\"kind\":\"packaging\",\"number\":null,"},
      {formSteps(25, 2), "{\"seq\":5,\"kind\":\"form\",\"number\":null,"},
      {{{"papfeed", "ln,2", {}}}, "{\"seq\":6,\"kind\":\"other\",\"number\":null,"},
      {{kDailyReport}, "{\"seq\":7,\"kind\":\"daily-report\",\"number\":1,"},
      {{{"periodicrepbydates", "fd,2010-01-01\ntd,2010-01-01", {}}},
       "{\"seq\":8,\"kind\":\"periodic-report\",\"number\":null,"},
  };
  for (const Case &c : cases) {
    run(c.steps);
    EXPECT_EQ(last().rfind(c.begins, 0), 0u) << last();
  }
  // Document 1 (seq 2) is the cancelled receipt, and it still holds the item sold before
  // "prncancel".
  EXPECT_NE(printer_->documents()[1].find("\"items\":[{\"name\":\"Towar A\""),
            std::string::npos);
}

TEST_F(Documents, TheJournalIsChainedAndTheMemoryKeepsItsHead) {
  ASSERT_EQ(open(state_), kOk);
  run(kSimpleSale);
  run({kDailyReport});
  run(kSimpleSale);
  const FiscalMemory memory = printer_->memory();
  printer_.reset();
  EXPECT_EQ(memory.journal.seq, 3);
  ASSERT_EQ(memory.records.size(), 1u);
  EXPECT_EQ(memory.records[0].journal.seq, 1); // the head as the report closed
  const std::string journal = readFile(journalPath(state_));
  // Scanning against the memory's head (seq 3) must find all three entries chained to it.
  const JournalScan scan = scanJournal(journal, memory.journal);
  EXPECT_TRUE(scan.ok) << scan.why;
  EXPECT_EQ(scan.entries, 3);

  // An entry beyond the head was never committed: the opening cuts it off.
  writeFile(journalPath(state_), journal + "{\"seq\":4,\"kind\":\"oth");
  ASSERT_EQ(open(state_), kOk);
  // The opening cuts the file back to exactly the three committed entries.
  EXPECT_EQ(readFile(journalPath(state_)), journal);
  run(kSimpleSale);
  // The next sale becomes seq 4, chained after the cut.
  EXPECT_EQ(printer_->documents().size(), 4u);
  printer_.reset();

  // One byte changed, or the journal short of the head: damaged, left alone.
  const std::string grown = readFile(journalPath(state_));
  std::string changed = grown;
  // One byte of the first entry naming "Towar A" is changed, so that entry's hash no longer
  // matches. The second damaged text, the three-entry journal, stops short of the memory's head of
  // seq 4.
  changed[changed.find("Towar A")] = 'X';
  for (const std::string &damaged : {changed, journal}) {
    writeFile(journalPath(state_), damaged);
    EXPECT_EQ(open(state_), kStateFileDamaged);
    // A refused opening leaves the damaged file byte for byte as it was.
    EXPECT_EQ(readFile(journalPath(state_)), damaged);
  }
  // The head's empty hash is never compared here: the scan fails at entry 1 before reaching it.
  const JournalScan bad = scanJournal(changed, {4, ""});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.badEntry, 1);
}

} // namespace
} // namespace talmer
