// The process's environment variables as the system keeps them. On Windows
// that is the process environment (GetEnvironmentVariableW), which a test
// harness changes with SetEnvironmentVariable, and not the C runtime's copy
// that getenv reads, made when the program started; on POSIX it is getenv's.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The value of the variable name, or nothing when it is unset. Read afresh
/// at each call. On Windows the value is in the ANSI code page, as the C
/// runtime's file functions take a path.
std::optional<std::string> environmentVariable(const char *name);

} // namespace platform
