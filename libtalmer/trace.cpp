/*
 * Keeps one process-wide trace file and writes call lines to it, with helpers that render
 * arguments for those lines. The Sink is made on first use and opened at the path tracePath()
 * gives. followEnvironment reopens it when that path has changed, and enabled and writeLine read
 * it under the same mutex. quote turns code page 1250 text into escaped, quoted UTF-8, and the
 * name helpers turn known constants into their names.
 */
#include "libtalmer/trace.h"

#include "connection/talmer.h"
#include "libtalmer/environment.h"
#include "platform/cp1250.h"

#include <cstdio>
#include <mutex>

namespace talmer::trace {
namespace {

// The mutex guards path and file together, so a reopen in followEnvironment never overlaps a
// writeLine.
struct Sink {
  std::mutex mutex;
  std::string path;          ///< the file named, or empty
  std::FILE *file = nullptr; ///< null when none is named or it can't be written
};

/// Makes the sink write to path (nothing when it is empty). Under its lock.
void open(Sink &s, const std::string &path) {
  // An earlier file is closed before the new path is taken, so a switch never leaves two files
  // open.
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
  s.path = path;
  if (path.empty()) return;
  // Opened in append mode, so a trace at an existing path keeps its earlier lines; binary mode
  // writes the line feed as given.
  s.file = std::fopen(path.c_str(), "ab");
  if (s.file == nullptr)
    warn("TALMER_SIM_TRACE " + path + ": cannot be written; no calls are traced");
}

// Never destroyed: calls may come until the process ends.
Sink &sink() {
  // The static local is set up once, even when the first calls race, and its pointer is never
  // deleted.
  static Sink *const instance = [] {
    auto *s = new Sink;
    open(*s, tracePath());
    return s;
  }();
  return *instance;
}

} // namespace

bool enabled() {
  Sink &s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.file != nullptr;
}

void followEnvironment() {
  Sink &s = sink();
  const std::string path = tracePath();
  std::lock_guard<std::mutex> lock(s.mutex);
  // When the path is unchanged the open file is kept and keeps growing; an unset variable gives an
  // empty path, which closes the trace.
  if (path != s.path) open(s, path);
}

void writeLine(const std::string &line) {
  Sink &s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fputc('\n', s.file);
  // Each line is flushed at once, so it is in the file as soon as the call returns.
  std::fflush(s.file);
}

std::string quote(const std::string &text) {
  const std::string utf8 = cp1250::toUtf8(text);
  std::string out = "\"";
  // Iterating as unsigned char lets UTF-8 bytes of 0x80 and above pass unescaped, while the bytes
  // below 0x20 and 0x7F get \x escapes.
  for (unsigned char c : utf8) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      // For example, a tab (0x09) becomes \x09.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string quote(const char *text) {
  // A null pointer gives a bare null without quotes, so it differs from an empty text, which gives
  // "".
  return text == nullptr ? "null" : quote(std::string(text));
}

std::string paramName(std::uint32_t id) {
  switch (id) {
  case FPD_PARAM_COM_SETTINGS:
    return "FPD_PARAM_COM_SETTINGS";
  case FPD_PARAM_USB_SERIAL:
    return "FPD_PARAM_USB_SERIAL";
  case FPD_PARAM_USB_DEVICES:
    return "FPD_PARAM_USB_DEVICES";
  case FPD_PARAM_2000A:
    return "FPD_PARAM_2000A";
  case FPD_PARAM_2000B:
    return "FPD_PARAM_2000B";
  case FPD_PARAM_MODEM_INIT:
    return "FPD_PARAM_MODEM_INIT";
  case FPD_PARAM_MODEM_DIAL:
    return "FPD_PARAM_MODEM_DIAL";
  default: {
    char text[16];
    // An unknown id such as 42 is written as 0x2a.
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
    return text;
  }
  }
}

std::string postModeName(std::int32_t mode) {
  if (mode == FPD_POST_NORMAL) return "FPD_POST_NORMAL";
  if (mode == FPD_POST_SPOOLSPECIAL) return "FPD_POST_SPOOLSPECIAL";
  return std::to_string(mode);
}

std::string eventModeName(std::int32_t mode) {
  if (mode == FPD_EVENTS_EVENT_OBJECT) return "FPD_EVENTS_EVENT_OBJECT";
  if (mode == FPD_EVENTS_CALLBACK) return "FPD_EVENTS_CALLBACK";
  return std::to_string(mode);
}

} // namespace talmer::trace
