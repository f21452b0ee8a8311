#include "shell/devhost/event_stream.h"

#include <chrono>

namespace thumbdeck {

std::string sse_frame(const std::string& event, const Json& payload) {
  std::string name;
  for (const char c : event) {
    if (c != '\n' && c != '\r') name += c;
  }
  return "event: " + name + "\ndata: " + to_json_text(payload) + "\n\n";
}

void EventStream::emit(const std::string& event, const Json& payload) {
  std::string frame = sse_frame(event, payload);
  {
    std::lock_guard lock(mutex_);
    if (queues_.empty()) {
      backlog_.push_back(std::move(frame));
    } else {
      for (auto& [id, queue] : queues_) queue.push_back(frame);
    }
  }
  wake_.notify_all();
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

std::optional<std::string> EventStream::next_frame(int id, int timeout_ms) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    const auto it = queues_.find(id);
    return it == queues_.end() || !it->second.empty();
  };
  if (!wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) return std::nullopt;
  const auto it = queues_.find(id);
  if (it == queues_.end()) return std::nullopt;
  std::string frame = std::move(it->second.front());
  it->second.pop_front();
  return frame;
}

}  // namespace thumbdeck
