#include "engine/engine_loop.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace thumbdeck {
namespace {

constexpr std::chrono::milliseconds kLoopPause{8};

}  // namespace

void EngineLoop::drain_events() {
  while (auto event = gamepad_.next_event()) {
    if (event->kind == GamepadEvent::Kind::Connected) {
      std::cout << "🎮 Controller connected: " << event->id << std::endl;
    } else if (event->kind == GamepadEvent::Kind::Disconnected) {
      std::cout << "🎮 Controller disconnected: " << event->id << std::endl;
    }
  }
}

std::optional<GamepadReading> EngineLoop::first_controller() {
  for (const auto& info : gamepad_.controllers()) {
    if (!info.connected) continue;
    auto reading = gamepad_.read(info.id);
    if (reading) reading->name = info.name;
    return reading;
  }
  return std::nullopt;
}

void EngineLoop::tick() {
  drain_events();
  ControllerState next = build_controller_part(first_controller());
  previous_ = derive_control_flags(next, previous_);
  // The action fields carry over until the engine records a new event.
  next.layer_active = last_published_.layer_active;
  next.action_sequence = last_published_.action_sequence;
  next.last_action = last_published_.last_action;
  next.last_action_available = last_published_.last_action_available;
  next.last_action_unavailable_reason = last_published_.last_action_unavailable_reason;
  next.action_events = last_published_.action_events;
  last_published_ = next;
  shared_.publish(std::move(next));
}

void run_mapping_engine(std::unique_ptr<GamepadContext> gamepad, std::shared_ptr<EngineShared> shared) {
  EngineLoop loop(*gamepad, *shared);
  for (;;) {
    loop.tick();
    std::this_thread::sleep_for(kLoopPause);
  }
}

}  // namespace thumbdeck
