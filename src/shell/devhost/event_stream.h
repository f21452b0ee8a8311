// Backend events for the dev host's server-sent event streams. Events wait in a bounded queue
// until the first stream subscribes, so nothing emitted before the page connected is lost;
// each stream then has its own bounded queue, which the server empties onto its connection.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/event_sink.h"
#include "common/reply.h"
#include "shell/event_queue.h"

namespace thumbdeck {

class EventStream final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override;

  // A subscriber's id; it receives every event from now on (the first one also gets the
  // backlog).
  int subscribe();
  void unsubscribe(int id);
  // Everything waiting for `id`, in order.
  std::vector<PendingEvent> take(int id);
  // Called (under the stream's lock, so it must not call back) after each emitted event.
  void set_waker(std::function<void()> waker);

 private:
  std::mutex mutex_;
  std::function<void()> waker_;
  EventQueue backlog_;
  std::map<int, EventQueue> queues_;
  int next_id_ = 1;
};

// "event: NAME\ndata: JSON\n\n"
std::string sse_frame(const std::string& event, const Json& payload);

}  // namespace thumbdeck
