// talmer_printer --verify FILE: checks a fiscal memory file and its journal
// without switching a printer on.
#pragma once

#include <iosfwd>
#include <string>

namespace talmer::printer {

/// Prints "journal ok: N documents, head HEX" and returns 0, or names what
/// fails (the memory file, or the journal's first bad entry) and returns 1.
/// Entries beyond the memory's head were never committed: they are cut off,
/// unless a printer holds the memory file.
int verifyMemory(const std::string &path, std::ostream &out);

} // namespace talmer::printer
