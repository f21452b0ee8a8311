// Events waiting for the page: before it subscribes, or while it is slow to take them. Bounded
// per event name (the page itself keeps at most 256 of a name), and a settings store change
// replaces an earlier waiting change of the same key, since only the latest value matters.
// Not thread-safe: the owning shell holds its own lock around it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"

namespace thumbdeck {

using PendingEvent = std::pair<std::string, Json>;

class EventQueue {
 public:
  static constexpr std::size_t kMaxPerEvent = 256;

  // Appends the event; drops the oldest waiting event of the same name beyond the bound.
  void push(std::string event, Json payload);
  // Everything waiting, in order, leaving the queue empty.
  std::vector<PendingEvent> take_all();
  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }

 private:
  void remove_at(std::deque<PendingEvent>::iterator at);

  std::deque<PendingEvent> events_;
  std::map<std::string, std::size_t> counts_;
};

}  // namespace thumbdeck
