// Where backend events go: the shell that runs the app (the window's bridge or the dev host's
// event stream) implements this; the core emits into it without knowing which shell it is.
#pragma once

#include <string>

#include "common/json.h"

namespace thumbdeck {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread; events are delivered in the order they were emitted.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace thumbdeck
