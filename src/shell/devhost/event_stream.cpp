/*
 * Fans events out to per-subscriber queues under one mutex and formats them as server-sent event
 * frames. Events emitted with no subscriber go to a backlog that the next subscriber inherits.
 * Each emit to subscribers calls the waker.
 */
#include "shell/devhost/event_stream.h"

#include <utility>

namespace thumbdeck {

// Line breaks are stripped from the event name, so it cannot end the event line early.
std::string sse_frame(const std::string& event, const Json& payload) {
  std::string name;
  for (const char c : event) {
    if (c != '\n' && c != '\r') name += c;
  }
  return "event: " + name + "\ndata: " + to_json_text(payload) + "\n\n";
}

void EventStream::emit(const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  if (queues_.empty()) {
    backlog_.push(event, payload);
    return;
  }
  for (auto& [id, queue] : queues_) queue.push(event, payload);
  if (waker_) waker_();
}

int EventStream::subscribe() {
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  queues_[id] = std::exchange(backlog_, {});
  return id;
}

void EventStream::unsubscribe(int id) {
  std::lock_guard lock(mutex_);
  queues_.erase(id);
}

std::vector<PendingEvent> EventStream::take(int id) {
  std::lock_guard lock(mutex_);
  const auto it = queues_.find(id);
  if (it == queues_.end()) return {};
  return it->second.take_all();
}

void EventStream::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

}  // namespace thumbdeck
