/*
 * Keeps the paper and cover flags and derives two things from them: the refusal for a request that
 * prints, and the reported status pair. A scripted pair replaces the reported pair until either
 * setter runs again.
 */
#include "model/printer_status.h"

#include "model/status_codes.h"

namespace talmer {

std::int32_t PrinterStatus::printingRefusal() const {
  // Paper wins when both are set: with paper out and the cover open the refusal is kPaperOut.
  if (paperOut_) return kPaperOut;
  if (coverOpen_) return kCoverOpen;
  return kOk;
}

void PrinterStatus::setPaperOut(bool out) {
  paperOut_ = out;
  // Any call ends the script, even one that leaves the flag unchanged.
  scripted_.reset();
}

void PrinterStatus::setCoverOpen(bool open) {
  coverOpen_ = open;
  scripted_.reset();
}

StatusPair PrinterStatus::reported() const {
  if (scripted_) return *scripted_;
  StatusPair pair;
  if (paperOut_) pair.printer |= kPrinterPaperOut;
  if (coverOpen_) pair.printer |= kPrinterCoverOpen;
  if (paperOut_ || coverOpen_) pair.global |= kGlobalCannotPrint;
  return pair;
}

std::uint32_t packStatus(StatusPair pair) {
  return (static_cast<std::uint32_t>(pair.global) << 16) |
         (static_cast<std::uint32_t>(pair.printer) & 0xFFFFu);
}

} // namespace talmer
