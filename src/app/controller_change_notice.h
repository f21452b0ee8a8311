// The "controller:changed" event: tells the page that the controller record changed, once per
// burst of changes. The page polls the record only while it keeps changing; after a quiet
// second it stops and waits for this event, which comes with the first change after a quiet
// spell (shorter than the page's, so the page never waits for a change that sent nothing).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "common/event_sink.h"

namespace thumbdeck {

inline constexpr const char* kControllerChangedEvent = "controller:changed";
// The quiet spell after which a change starts a new burst; well under the page's second.
inline constexpr std::chrono::milliseconds kControllerBurstGap{500};

class ControllerChangeNotice {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  explicit ControllerChangeNotice(
      EventSink& events, Now now = [] { return std::chrono::steady_clock::now(); })
      : events_(events), now_(std::move(now)) {}

  // Called on the publishing thread after each change of the record.
  void record_changed();

 private:
  EventSink& events_;
  Now now_;
  std::optional<std::chrono::steady_clock::time_point> last_change_;
};

}  // namespace thumbdeck
