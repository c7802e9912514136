// The call trace (TALMER_SIM_TRACE): one line a library call, appended and
// flushed, in the format of docs/virtual-printer.md.
#pragma once

#include "libtalmer/inside.h"

#include <cstdint>
#include <string>

namespace talmer::trace {

/// True when there is a trace file: the one that TALMER_SIM_TRACE named when
/// the last handle was made (when the first call came, before any handle).
bool enabled();

/// A handle is being made: the trace follows TALMER_SIM_TRACE as it is now,
/// in another file when it names another (or none when it is unset), so that
/// a program may give each of its devices a trace of its own. Called first
/// thing by FPD_CreateDeviceHandle, whose own line begins that trace.
void followEnvironment();

/// Appends one line (without its line feed) and flushes it.
void writeLine(const std::string &line);

/// A code page 1250 text as a quoted UTF-8 text with escapes; "null" for null.
std::string quote(const char *text);
std::string quote(const std::string &text);

/// FPD_PARAM_... by name, else the id in hexadecimal.
std::string paramName(std::uint32_t id);
/// FPD_POST_... by name, else the number.
std::string postModeName(std::int32_t mode);
/// FPD_EVENTS_... by name, else the number.
std::string eventModeName(std::int32_t mode);

} // namespace talmer::trace
