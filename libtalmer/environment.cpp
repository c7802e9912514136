/*
 * Reads the virtual printer's variables afresh on each call. An unset variable reads as empty. The
 * time scale comes from the platform, and a malformed TALMER_SIM_TIMESCALE is reported on standard
 * error only on the first call in the process.
 */
#include "libtalmer/environment.h"

#include "platform/environment.h"
#include "platform/platform.h"

#include <cstdio>

namespace talmer {
namespace {

// An unset variable and an empty one give the same empty string.
std::string variable(const char *name) {
  return platform::environmentVariable(name).value_or(std::string());
}

} // namespace

Environment readEnvironment() {
  Environment e;
  e.scriptPath = variable("TALMER_SIM_SCRIPT");
  e.paperPath = variable("TALMER_PAPER");
  e.statePath = variable("TALMER_SIM_STATE");
  e.printerAddress = variable("TALMER_PRINTER");
  e.timeScale = platform::timeScale();
  // Said once a process, as the platform reads it once.
  static const bool reported = [] {
    std::uint32_t scale = 1;
    const std::string text = variable("TALMER_SIM_TIMESCALE");
    if (!platform::parseTimeScale(text.c_str(), &scale))
      warn("TALMER_SIM_TIMESCALE=" + text + ": not a whole number from 1 to " +
           std::to_string(platform::kMaxTimeScale) +
           "; pauses and waits take their real time");
    return true;
  }();
  (void)reported;
  return e;
}

std::string printerToken() {
  return variable("TALMER_PRINTER_TOKEN");
}

std::string tracePath() {
  return variable("TALMER_SIM_TRACE");
}

void warn(const std::string &text) {
  std::fprintf(stderr, "libtalmer: %s\n", text.c_str());
  std::fflush(stderr);
}

} // namespace talmer
