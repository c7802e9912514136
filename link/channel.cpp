/*
 * Sends whole frames under a lock and reads frames by feeding received bytes into the FrameReader
 * until it yields one, stops, or the wait runs out.
 */
#include "link/channel.h"

#include <algorithm>
#include <chrono>

namespace talmer::link {

bool Channel::sendEncoded(const std::string &bytes) {
  std::lock_guard<std::mutex> lock(sending_);
  return platform::sendAll(socket_, bytes.data(), bytes.size());
}

Channel::Got Channel::receive(Frame *frame, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (std::optional<Frame> next = reader_.next()) {
      *frame = std::move(*next);
      return Got::Frame;
    }
    if (reader_.broken()) return Got::Broken;
    if (shut_) return Got::Closed;
    // The value is above any slice, so with no timeout each wait is a full slice and the loop
    // never reports TimedOut.
    int left = kShutdownCheckMs + 1; // more than a slice: as long as it takes
    if (timeoutMs >= 0) {
      left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
              .count());
      if (left < 0) left = 0;
    }
    const int wait = std::min(left, kShutdownCheckMs);
    char buffer[16384];
    const long got = platform::receiveSome(socket_, buffer, sizeof buffer, wait);
    if (got == -2) {
      // With timeoutMs 250, the waits are 100, 100 and then 50 ms, and only the last empty wait
      // returns TimedOut.
      if (wait < left) continue; // a slice over: look at shut_ again
      return Got::TimedOut;
    }
    // A result of 0 (peer closed) or another negative result ends the receive as Closed.
    if (got <= 0) return Got::Closed;
    reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

} // namespace talmer::link
