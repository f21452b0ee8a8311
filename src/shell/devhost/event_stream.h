// Backend events for the dev host's server-sent event streams. Events wait in a queue until
// the first stream subscribes, so nothing emitted before the page connected is lost.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/event_sink.h"
#include "common/reply.h"

namespace thumbdeck {

class EventStream final : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override;

  // A subscriber's id; it receives every event from now on (the first one also gets the
  // backlog).
  int subscribe();
  void unsubscribe(int id);
  // The next SSE frame for `id`, waiting up to `timeout_ms`; nullopt on timeout.
  std::optional<std::string> next_frame(int id, int timeout_ms);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> backlog_;
  std::map<int, std::deque<std::string>> queues_;
  int next_id_ = 1;
};

// "event: NAME\ndata: JSON\n\n"
std::string sse_frame(const std::string& event, const Json& payload);

}  // namespace thumbdeck
