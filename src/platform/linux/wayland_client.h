// Wayland client connections for the Linux backends.
// Implements: connecting to the compositor named by WAYLAND_DISPLAY with a readable error, the
// list of globals the compositor offers, binding one of them, and a connection's fate as text
// (a protocol error or a compositor that went away).
// Lacks: an event thread; callers dispatch on their own thread, one caller at a time.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace thumbdeck {

struct WaylandGlobal {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

class WaylandClient {
 public:
  // Connects and lists the globals. Errors: "WAYLAND_DISPLAY is not set", "cannot connect to
  // the Wayland compositor at {socket}: {reason}".
  static Result<std::unique_ptr<WaylandClient>> connect();
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  wl_display* display() const { return display_; }
  const std::string& socket() const { return socket_; }

  // The global offering `interface`, if the compositor offers it.
  std::optional<WaylandGlobal> find(const std::string& interface) const;
  // Binds the global offering `wl_interface` at min(version, offered); null when not offered.
  void* bind(const wl_interface* interface, std::uint32_t version) const;

  // Sends what is queued and waits until the compositor has handled it and its answers have
  // been dispatched. Error: the connection's fate.
  Status roundtrip();
  // Sends what is queued without waiting. Error: the connection's fate.
  Status flush();
  // True once the connection failed for good.
  bool failed() const;
  // Why the connection failed: a protocol error or the compositor going away.
  std::string failure() const;

 private:
  WaylandClient(wl_display* display, std::string socket)
      : display_(display), socket_(std::move(socket)) {}
  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version);
  static void on_global_remove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* display_;
  std::string socket_;
  wl_registry* registry_ = nullptr;
  std::vector<WaylandGlobal> globals_;
};

}  // namespace thumbdeck
