// The electronic journal: every document the printer closed, one line of
// JSON each, chained by SHA-256 (docs/virtual-printer.md, "The electronic
// journal"). It lives beside the memory file (FILE.journal), or in the
// process without one. An entry is written before the memory that counts
// it: the memory keeps the head, and what lies beyond the head was never
// committed.
#pragma once

#include "model/inside.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talmer {

/// The last entry that the memory counts: its seq (0: none) and its hash.
struct JournalHead {
  long long seq = 0;
  std::string hash; ///< 64 hex digits; empty while seq is 0
  bool operator==(const JournalHead &) const = default;
};

/// The hash before the first entry.
extern const std::string kJournalStart;

/// The journal file beside a memory file.
std::string journalPath(const std::string &memoryPath);

/// One entry's line (without its newline): the document's JSON with
/// ,"hash":"HEX" before its closing brace, HEX being the SHA-256 of the
/// previous hash (64 hex digits) followed by the document's JSON.
std::string journalEntry(const std::string &previousHash, const std::string &body,
                         std::string *hash);

/// What a journal's text holds against the memory's head.
struct JournalScan {
  bool ok = false;
  long long entries = 0;          ///< intact, chained entries up to the head
  std::size_t committedBytes = 0; ///< where the head's entry ends
  long long badEntry = 0;         ///< the first entry that fails, or 0
  std::string why;
};
JournalScan scanJournal(std::string_view text, const JournalHead &head);

class Journal {
public:
  /// Takes the journal at path (empty: in memory) for a memory whose head
  /// is head: checks it and cuts what lies beyond the head. kOk, or
  /// kStateFileDamaged with *why (the file is then left as it is).
  std::int32_t open(const std::string &path, const JournalHead &head, std::string *why);

  /// Appends the document's entry; false when it can't be written, and the
  /// journal is then as before.
  bool append(const std::string &body, std::string *line);
  /// Takes the last entry back: the memory didn't keep it.
  void takeBackLast();

  const JournalHead &head() const { return head_; }
  /// Every committed entry's line, oldest first.
  std::vector<std::string> entries() const;

private:
  std::string path_; ///< empty: the lines are kept in lines_
  JournalHead head_, previousHead_;
  std::uint64_t bytes_ = 0, previousBytes_ = 0;
  std::vector<std::string> lines_;
  bool broken_ = false; ///< a failed append couldn't be cut off: no more
};

} // namespace talmer
