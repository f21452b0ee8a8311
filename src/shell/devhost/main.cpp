// thumbdeck-devhost: the same managed state, setup, engine thread and dispatcher as the app,
// without the window, reachable over loopback HTTP.
//   THUMBDECK_DEVHOST_PORT          port on 127.0.0.1 (default 1421; 0 = any free port)
//   THUMBDECK_DEVHOST_TOKEN         the access token (default: random per run)
//   THUMBDECK_VIRTUAL_CONTROLLER=1  attach a virtual controller as the only controller
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/application.h"
#include "common/secret.h"
#include "platform/linux/linux_platform.h"
#include "shell/devhost/devhost_server.h"

namespace {

constexpr std::size_t kTokenBytes = 16;  // 32 hex digits

std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace

int main() {
  using namespace thumbdeck;
  const std::string port_text = env_or("THUMBDECK_DEVHOST_PORT", "1421");
  char* end = nullptr;
  const long port = std::strtol(port_text.c_str(), &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) {
    std::cerr << "THUMBDECK_DEVHOST_PORT must be a port number, not " << port_text << std::endl;
    return 2;
  }
  std::string token = env_or("THUMBDECK_DEVHOST_TOKEN", "");
  if (token.empty()) {
    auto fresh = random_hex_secret(kTokenBytes);
    if (!fresh) {
      std::cerr << "running the dev host failed: " << fresh.error() << std::endl;
      return 1;
    }
    token = std::move(fresh).value();
  }
  const bool use_virtual = env_or("THUMBDECK_VIRTUAL_CONTROLLER", "") == "1";

  auto data_dir = default_data_dir();
  if (!data_dir) {
    std::cerr << "Failed to setup app: " << data_dir.error() << std::endl;
    return 1;
  }

  PlatformServices platform = linux_platform_services();
  VirtualControllerSlot virtual_controller;
  if (use_virtual) {
    auto open_real = platform.open_gamepad;
    platform.open_gamepad = [open_real,
                             &virtual_controller]() -> Result<std::unique_ptr<GamepadContext>> {
      if (auto attached = virtual_controller.apply(Json{{"connected", true}}); !attached) {
        return Error{attached.error()};
      }
      auto context = open_real();
      if (!context) return context;
      return only_controllers_named(std::move(context).value(), VirtualControllerSlot::kName);
    };
  }

  EventStream events;
  Application app(std::move(platform), events, *data_dir);
  DevHost host(app, events, token, use_virtual ? &virtual_controller : nullptr);
  auto bound = host.bind(static_cast<int>(port));
  if (!bound) {
    std::cerr << "running the dev host failed: " << bound.error() << std::endl;
    return 1;
  }
  if (auto setup = app.setup(); !setup) {
    std::cerr << "Failed to setup app: " << setup.error() << std::endl;
    return 1;
  }
  std::cout << "devhost listening on http://127.0.0.1:" << *bound << "/#token=" << token
            << std::endl;
  host.serve();
  return 0;
}
