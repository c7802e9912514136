#include "platform/ending_signal.h"

#include <csignal>
#include <pthread.h>

namespace platform {
namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

} // namespace

void holdEndingSignals() {
  // Blocked, they stay pending until sigwait takes one: none is lost between
  // here and the wait, whatever the process does meanwhile.
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void waitForEndingSignal() {
  const sigset_t set = endingSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
}

} // namespace platform
