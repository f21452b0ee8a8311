// The mapping engine loop: once per cycle it takes the gamepad library's events, rebuilds the
// controller record, and publishes it.
#pragma once

#include <memory>

#include "engine/controller_state.h"
#include "engine/engine_shared.h"
#include "platform/gamepad.h"

namespace thumbdeck {

class EngineLoop {
 public:
  EngineLoop(GamepadContext& gamepad, EngineShared& shared) : gamepad_(gamepad), shared_(shared) {}

  // One cycle: events, controller record, publish.
  void tick();

 private:
  void drain_events();
  std::optional<GamepadReading> first_controller();

  GamepadContext& gamepad_;
  EngineShared& shared_;
  ControlFlags previous_{};
  ControllerState last_published_;
};

// The body of the detached engine thread: runs the loop with its pause until the process ends.
[[noreturn]] void run_mapping_engine(std::unique_ptr<GamepadContext> gamepad,
                                     std::shared_ptr<EngineShared> shared);

}  // namespace thumbdeck
