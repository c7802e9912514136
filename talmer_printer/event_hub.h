// The events that the panels watch (GET /api/events, server-sent events):
// every event goes to each subscriber's own queue, bounded, so that a panel
// that stops reading loses its oldest events and holds up nobody. A
// subscriber is woken (its own callback, once until it takes) and takes its
// events when it can send them; no thread waits per subscriber.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace talmer::printer {

struct Event {
  std::uint64_t id = 0;
  std::string type; ///< "printout", "state", "call"
  /// The event as the stream carries it (serverSentEvent), made once and
  /// shared by every subscriber.
  std::shared_ptr<const std::string> text;
};

/// The text of an event on the stream: "id:", "event:", "data:" (one line of
/// JSON) and a blank line.
std::string serverSentEvent(std::uint64_t id, const std::string &type,
                            const std::string &data);

class EventHub {
public:
  static constexpr std::size_t kQueueLimit = 1000;

  struct Subscriber;
  using Subscription = std::shared_ptr<Subscriber>;

  /// wake is called, under the hub's lock, when events wait for the
  /// subscriber that had none: it only hands the work on (posts it), never
  /// calls the hub.
  Subscription subscribe(std::function<void()> wake);
  void unsubscribe(const Subscription &subscription);

  /// Never waits for a subscriber.
  void publish(std::string type, std::string data);
  /// True while someone subscribes.
  bool watched() const;

  /// The subscriber's events so far, at once; empty when none came or the
  /// hub is closed.
  std::vector<Event> take(const Subscription &subscription);

  /// No event nor wake-up from now on.
  void close();
  bool closed() const;

private:
  mutable std::mutex mutex_;
  std::set<Subscription> subscribers_;
  std::uint64_t lastId_ = 0;
  bool closed_ = false;
};

} // namespace talmer::printer
