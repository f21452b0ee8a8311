// The platform facilities the portable core is given at start-up. Each backend
// (platform/linux, platform/fake, later platform/macos) fills this table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/credential_store.h"
#include "platform/gamepad.h"
#include "platform/input_device.h"
#include "platform/input_service.h"
#include "platform/process.h"
#include "platform/window_query.h"

namespace thumbdeck {

struct PlatformServices {
  // "macos", "windows" or "linux"; handed to the page at start.
  std::string platform_name;
  // Initialises the gamepad library with its default settings.
  std::function<Result<std::unique_ptr<GamepadContext>>()> open_gamepad;
  // Hands out a handle of the process's one input connection (the engine keeps one; each
  // input command takes its own for the call).
  InputDeviceFactory open_input;
  // The input path in use and, when it does not work, why and the fix.
  std::function<InputPathStatus()> input_status;
  // The frontmost application and its window title, for the window context.
  FrontmostAppQuery frontmost_app;
  // Notices of focus and title changes for the focus watcher; empty where there are none.
  WindowChangesOpener window_changes;
  // Why this desktop cannot say which window is focused; nothing when it can.
  std::optional<std::string> window_context_unavailable;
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
