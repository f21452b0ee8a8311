// Thumbdeck: drive AI coding tools and terminals from a game controller. The core with the
// Linux facilities, run by the window shell.
#include <iostream>

#include "app/application.h"
#include "platform/linux/linux_platform.h"
#include "settings/input_path_setting.h"
#include "shell/gtk/gtk_window.h"

int main() {
  using namespace thumbdeck;
  auto data_dir = default_data_dir();
  if (!data_dir) {
    std::cerr << "Failed to setup app: " << data_dir.error() << std::endl;
    return 1;
  }
  WebKitWindowShell shell;
  Application app(linux_platform_services(stored_input_path_in(*data_dir / kSettingsFileName)),
                  shell, *data_dir);
  return shell.run(app);
}
