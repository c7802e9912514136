#include "platform/ending_signal.h"

#include <windows.h>

namespace platform {
namespace {

HANDLE endingRequested = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    SetEvent(endingRequested);
    // The console's closing ends the process when this returns: the main
    // thread is given the time to keep what it must.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(5000);
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

void holdEndingSignals() {
  endingRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForEndingSignal() {
  WaitForSingleObject(endingRequested, INFINITE);
}

} // namespace platform
