// Where backend events go: the window's bridge or the dev host's event stream.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace thumbdeck {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread; events are delivered in the order they were emitted.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
};

}  // namespace thumbdeck
