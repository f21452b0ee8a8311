// Linux facility table.
// Implements: gamepad (SDL2), input synthesis (XTest), the frontmost window (X11 EWMH),
// opening addresses with the desktop's handler (xdg-open via posix_spawnp, no shell; it blocks
// until xdg-open ends, so callers run it off the UI thread), naming the engine thread, the
// credential store (libsecret, the desktop keyring's Secret Service).
// Lacks: a System Settings deep link scheme (the macOS privacy panes have no equivalent).
#include "platform/linux/linux_platform.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/x11_window_query.h"
#include "platform/linux/xtest_input.h"
#include "platform/posix/posix_process.h"

extern char** environ;

namespace thumbdeck {
namespace {

// Hands `address` to the desktop's handler and waits for it. Which addresses may be opened is
// the caller's rule; this only runs the program (no shell, so the address is one argument).
Status open_with_system_handler(const std::string& address) {
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  const int rc =
      posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return make_error(std::string("Could not start xdg-open: ") + std::strerror(rc));
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return make_error("xdg-open could not open " + address);
  return {};
}

}  // namespace

PlatformServices linux_platform_services() {
  PlatformServices services;
  services.platform_name = "linux";
  services.open_gamepad = open_sdl_gamepad;
  services.open_input = open_xtest_input;
  services.frontmost_app = x11_frontmost_app_query();
  services.open_external = open_with_system_handler;
  services.processes = make_posix_process_launcher();
  services.credentials = make_secret_service_credential_store();
  // Linux keeps at most 15 bytes of a thread's name: "thumbdeck-mapping-engine" shows as
  // "thumbdeck-mappi" in process monitors.
  services.name_current_thread = [](const char* name) {
    pthread_setname_np(pthread_self(), std::string(name).substr(0, 15).c_str());
  };
  return services;
}

}  // namespace thumbdeck
