/*
 * Keeps waiting events in arrival order in a deque, while counts_ records how many of each name
 * wait, so the per-name bound needs no scan. A push first drops a stale store change with the same
 * key and resourceId, then drops the oldest event of its name when the bound is reached, and then
 * appends.
 */
#include "shell/event_queue.h"

#include <algorithm>

namespace thumbdeck {
namespace {

constexpr const char* kStoreChange = "store://change";

// The same store and key: the later change makes the earlier one stale.
bool same_store_key(const PendingEvent& waiting, const Json& payload) {
  // Both payloads must be objects carrying key and resourceId; a change missing either is never
  // merged.
  if (waiting.first != kStoreChange || !waiting.second.is_object() || !payload.is_object()) {
    return false;
  }
  const auto key = payload.find("key");
  const auto rid = payload.find("resourceId");
  const auto waiting_key = waiting.second.find("key");
  const auto waiting_rid = waiting.second.find("resourceId");
  if (key == payload.end() || rid == payload.end() || waiting_key == waiting.second.end() ||
      waiting_rid == waiting.second.end()) {
    return false;
  }
  return *key == *waiting_key && *rid == *waiting_rid;
}

}  // namespace

void EventQueue::remove_at(std::deque<PendingEvent>::iterator at) {
  // A name whose count reaches zero is erased, so counts_ holds only names that still wait.
  if (--counts_[at->first] == 0) counts_.erase(at->first);
  events_.erase(at);
}

void EventQueue::push(std::string event, Json payload) {
  if (event == kStoreChange) {
    const auto stale = std::find_if(events_.begin(), events_.end(), [&](const PendingEvent& e) {
      return same_store_key(e, payload);
    });
    if (stale != events_.end()) remove_at(stale);
  }
  // A store change that just replaced a stale entry is already under the bound and evicts nothing.
  // For example, with 256 "x" waiting, a new "x" drops the first one and the count stays at 256.
  if (counts_[event] >= kMaxPerEvent) {
    const auto oldest = std::find_if(events_.begin(), events_.end(),
                                     [&](const PendingEvent& e) { return e.first == event; });
    if (oldest != events_.end()) remove_at(oldest);
  }
  ++counts_[event];
  events_.emplace_back(std::move(event), std::move(payload));
}

std::vector<PendingEvent> EventQueue::take_all() {
  // The events are moved out, and both containers are then cleared so that the counts match the
  // now empty deque.
  std::vector<PendingEvent> out(std::make_move_iterator(events_.begin()),
                                std::make_move_iterator(events_.end()));
  events_.clear();
  counts_.clear();
  return out;
}

}  // namespace thumbdeck
