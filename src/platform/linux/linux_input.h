// The Linux input path and window-context source, chosen once at start-up (see the .cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/input_service.h"
#include "platform/process.h"
#include "platform/window_query.h"

namespace thumbdeck {

// The session as the environment describes it.
struct LinuxSession {
  bool wayland = false;  // WAYLAND_DISPLAY is set
  bool x11 = false;      // DISPLAY is set
  // "x11", "wayland" or "uinput" from THUMBDECK_INPUT, else from the stored setting; empty:
  // automatic.
  std::string forced;
  bool virtual_keyboard = false;  // the compositor offers zwp_virtual_keyboard_manager_v1
};

// Reads the environment and, in a Wayland session, asks the compositor what it offers.
// `setting` is the stored choice of input path, used when THUMBDECK_INPUT is not set.
LinuxSession detect_linux_session(const std::string& setting = {});

// The input path for `session`: the forced one; else the Wayland virtual keyboard where the
// compositor offers it, uinput in other Wayland sessions, XTest in an X11 session and uinput
// on the console.
InputPath choose_input_path(const LinuxSession& session);

// The process's one input service on `path`; uinput runs the clipboard tools through
// `processes` (null: a launcher of its own).
std::shared_ptr<InputService> make_linux_input_service(
    InputPath path, std::shared_ptr<ProcessLauncher> processes = nullptr);

// The window context for this session: X11 in an X11 session; in a Wayland session sway's IPC
// where sway answers on SWAYSOCK, else the foreign-toplevel protocol, never an XWayland window.
struct WindowContextSource {
  FrontmostAppQuery query;
  // Why the focused window cannot be known here; nothing when it can.
  std::optional<std::string> unavailable;
  // Notices of focus and title changes; empty when the desktop sends none.
  WindowChangesOpener changes;
};
WindowContextSource choose_window_context(const LinuxSession& session);

}  // namespace thumbdeck
