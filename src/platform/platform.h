// The platform facilities the portable core is given at start-up. Each backend
// (platform/linux, platform/fake, later platform/macos) fills this table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/gamepad.h"

namespace thumbdeck {

struct PlatformServices {
  // "macos", "windows" or "linux"; handed to the page at start.
  std::string platform_name;
  // Initialises the gamepad library with its default settings.
  std::function<Result<std::unique_ptr<GamepadContext>>()> open_gamepad;
  // Opens an address with the system's default handler.
  std::function<Status(const std::string& address)> open_external;
};

}  // namespace thumbdeck
