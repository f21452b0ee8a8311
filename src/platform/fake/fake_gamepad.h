// Scripted gamepad library for fast tests: controllers and events are set by the test.
// Implements every GamepadContext operation; nothing of a real device.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gamepad.h"

namespace thumbdeck {

struct FakeGamepadState {
  std::vector<ControllerInfo> controllers;
  std::map<std::string, GamepadReading> readings;
  std::deque<GamepadEvent> events;
};

class FakeGamepad final : public GamepadContext {
 public:
  explicit FakeGamepad(std::shared_ptr<FakeGamepadState> state) : state_(std::move(state)) {}

  std::optional<GamepadEvent> next_event() override {
    if (state_->events.empty()) return std::nullopt;
    GamepadEvent event = state_->events.front();
    state_->events.pop_front();
    return event;
  }
  std::vector<ControllerInfo> controllers() override { return state_->controllers; }
  std::optional<GamepadReading> read(const std::string& id) override {
    const auto it = state_->readings.find(id);
    if (it == state_->readings.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::shared_ptr<FakeGamepadState> state_;
};

}  // namespace thumbdeck
