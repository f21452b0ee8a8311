// The shipped program's composition with one virtual controller attached when the engine
// opens the gamepad library, so the window's costs can be measured with a connected,
// untouched controller on a machine that has none. A benchmark tool: never installed.
#include <iostream>
#include <memory>

#include "app/application.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/sdl_gamepad.h"
#include "shell/gtk/gtk_window.h"

int main() {
  using namespace thumbdeck;
  auto data_dir = default_data_dir();
  if (!data_dir) {
    std::cerr << "Failed to setup app: " << data_dir.error() << std::endl;
    return 1;
  }
  PlatformServices platform = linux_platform_services();
  std::unique_ptr<VirtualController> pad;
  auto open_real = platform.open_gamepad;
  platform.open_gamepad = [open_real, &pad]() -> Result<std::unique_ptr<GamepadContext>> {
    auto attached = VirtualController::attach();
    if (!attached) return Error{attached.error()};
    pad = std::move(attached).value();
    return open_real();
  };
  WebKitWindowShell shell;
  Application app(std::move(platform), shell, *data_dir);
  return shell.run(app);
}
