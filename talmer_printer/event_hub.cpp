/*
 * Spreads published events to each subscriber's queue under one mutex. Each event is formatted
 * once as server-sent event text and shared by all the queues. A subscriber's wake runs only when
 * its queue goes from empty to non-empty, so its reader must drain the queue with take to be woken
 * again. A queue holds at most kQueueLimit events and drops the oldest when full. After close,
 * publish and take do nothing.
 */
#include "talmer_printer/event_hub.h"

namespace talmer::printer {

struct EventHub::Subscriber {
  std::function<void()> wake;
  std::deque<Event> queue;
};

std::string serverSentEvent(std::uint64_t id, const std::string &type,
                            const std::string &data) {
  return "id: " + std::to_string(id) + "\nevent: " + type + "\ndata: " + data + "\n\n";
}

EventHub::Subscription EventHub::subscribe(std::function<void()> wake) {
  auto subscription = std::make_shared<Subscriber>();
  subscription->wake = std::move(wake);
  std::lock_guard<std::mutex> lock(mutex_);
  subscribers_.insert(subscription);
  return subscription;
}

void EventHub::unsubscribe(const Subscription &subscription) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscribers_.erase(subscription);
}

bool EventHub::watched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !subscribers_.empty();
}

void EventHub::publish(std::string type, std::string data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no subscriber the id is not advanced, so ids count only events that were queued.
  if (closed_ || subscribers_.empty()) return;
  ++lastId_;
  auto text = std::make_shared<const std::string>(serverSentEvent(lastId_, type, data));
  const Event event{lastId_, std::move(type), std::move(text)};
  for (const Subscription &s : subscribers_) {
    const bool wasEmpty = s->queue.empty();
    if (s->queue.size() == kQueueLimit) s->queue.pop_front();
    s->queue.push_back(event);
    // wake runs while mutex_ is held, so it must not call back into the hub, or that call would
    // deadlock.
    if (wasEmpty && s->wake) s->wake();
  }
}

std::vector<Event> EventHub::take(const Subscription &subscription) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once closed, take always gives nothing, even to a subscriber whose events were queued before.
  if (closed_) return std::vector<Event>();
  std::vector<Event> events(subscription->queue.begin(), subscription->queue.end());
  subscription->queue.clear();
  return events;
}

void EventHub::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (const Subscription &s : subscribers_)
    s->queue.clear();
}

bool EventHub::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

} // namespace talmer::printer
