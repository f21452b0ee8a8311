// The SDL virtual controller behind the VirtualGamepad seam, and the platform table that makes
// it the engine's only controller. Lacks rumble, touchpads and sensors.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/sdl_gamepad.h"
#include "platform/platform.h"
#include "platform/virtual_gamepad.h"

namespace thumbdeck {

class VirtualControllerSlot final : public VirtualGamepad {
 public:
  static constexpr const char* kName = "Thumbdeck Virtual Controller";
  Status apply(const Json& request) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<VirtualController> controller_;
};

// Shows only the controllers named `name` to the engine, so a virtual controller can be the
// only one even on a machine with real ones.
std::unique_ptr<GamepadContext> only_controllers_named(std::unique_ptr<GamepadContext> inner,
                                                       std::string name);

// `services` with its gamepad library opening with `slot`'s controller attached and showing
// only that one. `slot` must outlive every use of the returned table.
PlatformServices with_only_virtual_controller(PlatformServices services,
                                              VirtualControllerSlot& slot);

}  // namespace thumbdeck
