/*
 * Runs the verify command: it checks that the memory file exists, loads it, then checks its
 * journal against the memory's journal head. With the printer's lock file held, that check goes
 * through Journal::open. Without the lock, the journal is read and scanned without changes. Any
 * failure prints one line and returns 1.
 */
#include "talmer_printer/verify.h"

#include "model/fiscal_memory.h"
#include "model/journal.h"
#include "model/status_codes.h"
#include "platform/files.h"

#include <limits>
#include <ostream>

namespace talmer::printer {

int verifyMemory(const std::string &path, std::ostream &out) {
  FiscalMemory memory;
  std::string why, text;
  // A missing file gets its own message; any other read problem is left for loadMemory to report.
  if (platform::readRegularFile(path, 0, &text) == platform::ReadResult::Missing) {
    out << path << ": no such memory file\n";
    return 1;
  }
  if (loadMemory(path, &memory, &why) != kOk) {
    out << path << ": " << why << "\n";
    return 1;
  }
  // Under the printer's lock, so that nothing is cut from a journal that a
  // printer is writing; without it the journal is only read.
  platform::FileLock *lock = nullptr;
  const bool locked =
      platform::lockFile(path + ".lock", &lock) == platform::LockResult::Locked;
  Journal journal;
  std::int32_t checked = kOk;
  if (locked) {
    checked = journal.open(journalPath(path), memory.journal, &why);
    platform::unlockFile(lock);
  } else {
    std::string entries;
    const platform::ReadResult read = platform::readRegularFile(
        journalPath(path), std::numeric_limits<std::size_t>::max(), &entries);
    JournalScan scan;
    // A missing journal passes only when the memory records zero documents, so empty text is
    // scanned.
    if (read == platform::ReadResult::Read ||
        (read == platform::ReadResult::Missing && memory.journal.seq == 0))
      scan = scanJournal(entries, memory.journal);
    else
      scan.why = platform::describeReadResult(read);
    if (!scan.ok) why = journalPath(path) + ": " + scan.why;
    checked = scan.ok ? kOk : kStateFileDamaged;
  }
  if (checked != kOk) {
    out << "journal damaged: " << why << "\n";
    return 1;
  }
  out << "journal ok: " << memory.journal.seq << " documents, head "
      << (memory.journal.seq == 0 ? kJournalStart : memory.journal.hash) << "\n";
  return 0;
}

} // namespace talmer::printer
