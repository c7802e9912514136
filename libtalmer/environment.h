// The environment of the virtual printer, read in this one place: the
// variables of docs/virtual-printer.md, from the process environment as the
// system keeps it (platform/environment.h). Read afresh for each device, so
// that a program may change them between two devices: the script when a
// handle is made, the paper, the fiscal memory and the printer process at
// each opening, the trace file when a handle is made (trace.h). The time
// scale is read once a process.
#pragma once

#include "libtalmer/inside.h"

#include <cstdint>
#include <string>

namespace talmer {

struct Environment {
  std::string scriptPath;      ///< TALMER_SIM_SCRIPT
  std::string paperPath;       ///< TALMER_PAPER
  std::string statePath;       ///< TALMER_SIM_STATE
  std::string printerAddress;  ///< TALMER_PRINTER: HOST:PORT of a printer process
  std::uint32_t timeScale = 1; ///< TALMER_SIM_TIMESCALE, as the platform reads it
};

/// The variables as they are now.
Environment readEnvironment();

/// TALMER_PRINTER_TOKEN as it is now: the printer process's token, or empty.
std::string printerToken();

/// TALMER_SIM_TRACE as it is now: the trace file, or empty.
std::string tracePath();

/// A line on standard error, "libtalmer: " and the text.
void warn(const std::string &text);

} // namespace talmer
