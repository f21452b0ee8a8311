// The platform facilities the portable core is given at start-up. Each backend
// (platform/linux, platform/fake, later platform/macos) fills this table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/credential_store.h"
#include "platform/gamepad.h"
#include "platform/input_device.h"
#include "platform/process.h"
#include "platform/window_query.h"

namespace thumbdeck {

struct PlatformServices {
  // "macos", "windows" or "linux"; handed to the page at start.
  std::string platform_name;
  // Initialises the gamepad library with its default settings.
  std::function<Result<std::unique_ptr<GamepadContext>>()> open_gamepad;
  // Creates an input-synthesis device (the engine keeps one; each input command opens its own).
  InputDeviceFactory open_input;
  // The frontmost application and its window title, for the window context.
  FrontmostAppQuery frontmost_app;
  // Opens an address with the system's default handler.
  std::function<Status(const std::string& address)> open_external;
  // Starts child processes (tool probes, the speech helper, the desktop's opener).
  std::shared_ptr<ProcessLauncher> processes;
  // Names the calling thread (shown by debuggers and process monitors).
  std::function<void(const char* name)> name_current_thread;
  // The system keyring holding the AI provider's API key; null where there is none.
  std::shared_ptr<CredentialStore> credentials;
};

}  // namespace thumbdeck
