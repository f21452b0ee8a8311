// Picks the Linux input path and window-context source once, from the session's environment
// and what its compositor offers.
// Implements: X11 (XTest), the Wayland virtual keyboard and uinput behind one InputService; the
// window context over X11, sway's IPC (which names the window's process) or the
// foreign-toplevel protocol, with notices of its changes; a path forced by THUMBDECK_INPUT or,
// without it, by the user's stored setting.
// Lacks: switching paths while running (a session change needs a restart).
#include "platform/linux/linux_input.h"

#include <cstdlib>

#include "platform/linux/paste_text.h"
#include "platform/linux/sway_ipc.h"
#include "platform/linux/uinput_input.h"
#include "platform/linux/wayland_virtual_keyboard.h"
#include "platform/linux/wayland_window_query.h"
#include "platform/linux/x11_window_changes.h"
#include "platform/linux/x11_window_query.h"
#include "platform/linux/xtest_input.h"
#include "platform/posix/posix_process.h"

namespace thumbdeck {
namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

LinuxSession detect_linux_session(const std::string& setting) {
  LinuxSession session;
  session.wayland = is_set("WAYLAND_DISPLAY");
  session.x11 = is_set("DISPLAY");
  if (is_set("THUMBDECK_INPUT")) {
    session.forced = std::getenv("THUMBDECK_INPUT");
  } else if (setting == "x11" || setting == "wayland" || setting == "uinput") {
    session.forced = setting;
  }
  if (session.wayland) session.virtual_keyboard = wayland_offers_virtual_keyboard();
  return session;
}

InputPath choose_input_path(const LinuxSession& session) {
  if (session.forced == "x11") return InputPath::X11;
  if (session.forced == "wayland") return InputPath::WaylandVirtualKeyboard;
  if (session.forced == "uinput") return InputPath::Uinput;
  if (session.wayland) {
    return session.virtual_keyboard ? InputPath::WaylandVirtualKeyboard : InputPath::Uinput;
  }
  return session.x11 ? InputPath::X11 : InputPath::Uinput;
}

std::shared_ptr<InputService> make_linux_input_service(InputPath path,
                                                       std::shared_ptr<ProcessLauncher> processes) {
  if (!processes) processes = make_posix_process_launcher();
  InputBackendOpener opener;
  // XTest binds spare key codes in the server's keyboard map, which every X client shares:
  // its connection goes with its last handle, which restores them.
  const auto lifetime = path == InputPath::X11 ? InputService::Lifetime::WhileHandlesLive
                                               : InputService::Lifetime::Process;
  switch (path) {
    case InputPath::X11:
      opener = open_xtest_input;
      break;
    case InputPath::WaylandVirtualKeyboard:
      opener = open_wayland_virtual_keyboard;
      break;
    case InputPath::Uinput:
      opener = [processes] {
        UinputPaste paste;
        paste.clipboard = [processes] { return session_clipboard(processes); };
        paste.chord = terminal_paste_chord();
        return open_uinput_input("/dev/uinput", session_layout, std::move(paste));
      };
      break;
    case InputPath::None:
      break;
  }
  return std::make_shared<InputService>(path, std::move(opener), lifetime);
}

WindowContextSource choose_window_context(const LinuxSession& session) {
  if (!session.wayland) return {x11_frontmost_app_query(), std::nullopt, open_x11_window_changes};
  // sway's tree names the focused window's process; the foreign-toplevel protocol does not.
  if (sway_socket() && sway_frontmost_app()) {
    return {sway_frontmost_app, std::nullopt, open_sway_window_changes};
  }
  if (!wayland_offers_foreign_toplevels()) {
    return {[] { return std::optional<FrontmostApp>(); },
            "This desktop does not tell other applications which window is focused",
            {}};
  }
  return {wayland_frontmost_app, std::nullopt, open_wayland_toplevel_changes};
}

}  // namespace thumbdeck
