// The request to end a process that serves until it is told to stop: SIGINT
// and SIGTERM; on Windows Ctrl-C, Ctrl-Break and the console's closing. One
// implementation per system: ending_signal_posix.cpp, ending_signal_win32.cpp.
#pragma once

namespace platform {

/// From now on the request no longer ends the process at once: it waits for
/// waitForEndingSignal. Called first in main, before any thread starts, so
/// that a request that comes at any moment later is kept (on POSIX the
/// threads started later inherit the signal mask). On POSIX it also ignores
/// SIGPIPE: a peer gone is an error of the write, not the process's end.
void holdEndingSignals();

/// Waits until the request came; at once when it came before.
void waitForEndingSignal();

} // namespace platform
