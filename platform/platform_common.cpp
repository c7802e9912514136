// The part of the platform layer that is the same on every system: the time
// scale, the carry of short pauses and the fixed local time of the tests.
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/platform_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform {

namespace detail {

// Works out one pause from the time still owed and this pause's own length. A pause of 1 ms or
// more sleeps its own time plus any positive debt and carries only a negative balance, the credit
// left by an oversleep. A shorter pause is added to the debt and sleeps only once the total
// reaches 1 ms. For example, with nothing owed, pauses of 300 µs sleep nothing until the fourth
// makes 1.2 ms, which is slept whole.
PausePlan planPause(std::chrono::nanoseconds owed, std::chrono::nanoseconds own) {
  using std::chrono::nanoseconds;
  if (own >= std::chrono::milliseconds(1))
    return {own + std::max(owed, nanoseconds(0)), std::min(owed, nanoseconds(0))};
  owed += own;
  if (owed < std::chrono::milliseconds(1)) return {nanoseconds(0), owed};
  return {owed, nanoseconds(0)};
}

// The multiplication is done in 64 bits, so a large nominalMs times 1,000,000 does not overflow.
// For example, 10 ms at scale 4 gives 2,500,000 ns.
std::chrono::nanoseconds scaled(std::uint32_t nominalMs) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nominalMs) * 1000000 /
                                  timeScale());
}

} // namespace detail

bool parseTimeScale(const char *text, std::uint32_t *scale) {
  if (text == nullptr || *text == '\0') {
    *scale = 1;
    return true;
  }
  std::uint64_t value = 0;
  const char *c = text;
  // The loop stops as soon as the value passes kMaxTimeScale, so a long run of digits cannot
  // overflow; the leftover digit then fails the end check.
  for (; *c >= '0' && *c <= '9' && value <= kMaxTimeScale; ++c)
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  // Only digits from start to end and a value from 1 to kMaxTimeScale are valid. "0", "2x" and
  // "-3" all give 1 and false.
  const bool valid = *c == '\0' && value >= 1 && value <= kMaxTimeScale;
  *scale = valid ? static_cast<std::uint32_t>(value) : 1;
  return valid;
}

std::uint32_t timeScale() {
  // Read once, on the first call; later changes to the environment are ignored.
  static const std::uint32_t scale = [] {
    std::uint32_t value = 1;
    const std::optional<std::string> text = environmentVariable("TALMER_SIM_TIMESCALE");
    parseTimeScale(text ? text->c_str() : nullptr, &value);
    return value;
  }();
  return scale;
}

void sleepMs(std::uint32_t nominalMs) {
  // The carry is per thread, so short pauses on one thread never add to another thread's debt.
  thread_local std::chrono::nanoseconds owed{0};
  const detail::PausePlan plan = detail::planPause(owed, detail::scaled(nominalMs));
  owed = plan.owedAfter;
  if (plan.sleep == std::chrono::nanoseconds(0)) return;
  const auto start = std::chrono::steady_clock::now();
  detail::systemSleep(plan.sleep);
  // Sleeping longer than planned drives the debt negative, and the next short pauses use up that
  // credit.
  owed -= (std::chrono::steady_clock::now() - start) - plan.sleep; // the oversleep
}

std::tm localTimeNow() {
  std::tm now{};
  if (const std::optional<std::string> fixed =
          environmentVariable("TALMER_SIM_LOCALTIME")) {
    // Only when all six fields parse is the fixed time used; anything else falls back to the real
    // local time. tm_isdst -1 leaves daylight saving undecided.
    if (std::sscanf(fixed->c_str(), "%d-%d-%d %d:%d:%d", &now.tm_year, &now.tm_mon,
                    &now.tm_mday, &now.tm_hour, &now.tm_min, &now.tm_sec) == 6) {
      now.tm_year -= 1900;
      now.tm_mon -= 1;
      now.tm_isdst = -1;
      return now;
    }
  }
  return detail::systemLocalTime(std::time(nullptr));
}

} // namespace platform
