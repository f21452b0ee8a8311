// Linux facility table.
// Implements: gamepad (SDL2), input synthesis through one service on the path the session
// allows (XTest, the Wayland virtual keyboard or uinput; linux_input), the frontmost window
// and notices of its changes (X11 EWMH, sway's IPC, or the foreign-toplevel protocol on other
// wlroots compositors),
// opening addresses with the desktop's handler (xdg-open through the child-process facility,
// no shell; it blocks until xdg-open ends, so callers run it off the UI thread), naming the
// engine thread, the credential store (libsecret, the desktop keyring's Secret Service).
// Lacks: a System Settings deep link scheme (the macOS privacy panes have no equivalent).
#include "platform/linux/linux_platform.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/linux_input.h"
#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/posix/posix_process.h"

namespace thumbdeck {
namespace {

// Hands `address` to the desktop's handler and waits for xdg-open (not for what it starts).
// Which addresses may be opened is the caller's rule; this only runs the program (no shell, so
// the address is one argument).
Status open_with_system_handler(ProcessLauncher& processes, const std::string& address) {
  ProcessRequest request;
  request.argv = {"xdg-open", address};
  request.time_limit = std::chrono::seconds(30);
  auto outcome = processes.run(request);
  if (!outcome) return make_error("Could not start xdg-open: " + outcome.error());
  if (outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0)
    return make_error("xdg-open could not open " + address);
  return {};
}

}  // namespace

PlatformServices linux_platform_services(const std::string& input_path_setting) {
  PlatformServices services;
  services.platform_name = "linux";
  services.open_gamepad = open_sdl_gamepad;
  services.processes = make_posix_process_launcher();
  const LinuxSession session = detect_linux_session(input_path_setting);
  const std::shared_ptr<InputService> input =
      make_linux_input_service(choose_input_path(session), services.processes);
  services.open_input = input->factory();
  services.input_status = [input] { return input->status(); };
  WindowContextSource window_context = choose_window_context(session);
  services.frontmost_app = std::move(window_context.query);
  services.window_context_unavailable = std::move(window_context.unavailable);
  services.window_changes = std::move(window_context.changes);
  services.open_external = [processes = services.processes](const std::string& address) {
    return open_with_system_handler(*processes, address);
  };
  services.credentials = make_secret_service_credential_store();
  // Linux keeps at most 15 bytes of a thread's name: "thumbdeck-mapping-engine" shows as
  // "thumbdeck-mappi" in process monitors.
  services.name_current_thread = [](const char* name) {
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
  };
  return services;
}

}  // namespace thumbdeck
