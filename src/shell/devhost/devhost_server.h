// The dev host's HTTP face: the built page at "/", commands at POST /invoke, events at
// GET /events (server-sent), the platform name at GET /platform, and the virtual controller
// at POST /virtual-controller. Loopback and token only.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/app_host.h"
#include "platform/linux/sdl_gamepad.h"
#include "shell/devhost/event_stream.h"

namespace httplib {
class Server;
}

namespace thumbdeck {

// The virtual controller the dev host drives: attached while "connected" is true.
class VirtualControllerSlot {
 public:
  static constexpr const char* kName = "Thumbdeck Virtual Controller";
  // Applies {"connected", "buttons", "axes"}; an error names what was wrong.
  Status apply(const Json& request);

 private:
  std::mutex mutex_;
  std::unique_ptr<VirtualController> controller_;
};

// Shows only the controllers named `name` to the engine, so a virtual controller can be the
// only one even on a machine with real ones.
std::unique_ptr<GamepadContext> only_controllers_named(std::unique_ptr<GamepadContext> inner,
                                                       std::string name);

class DevHost {
 public:
  DevHost(AppHost& app, EventStream& events, std::string token,
          VirtualControllerSlot* virtual_controller);
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;

  // Binds 127.0.0.1:port (0 = any free port) and returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); call after bind().
  void serve();
  void stop();

 private:
  void install_routes();

  AppHost& app_;
  EventStream& events_;
  std::string token_;
  VirtualControllerSlot* virtual_controller_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

}  // namespace thumbdeck
