#include "platform/linux/wayland_client.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace thumbdeck {

Result<std::unique_ptr<WaylandClient>> WaylandClient::connect() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || *socket == '\0') return make_error("WAYLAND_DISPLAY is not set");
  errno = 0;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    const int error = errno;
    return make_error(std::string("cannot connect to the Wayland compositor at ") + socket + ": " +
                      (error != 0 ? std::strerror(error) : "no such compositor"));
  }
  std::unique_ptr<WaylandClient> client(new WaylandClient(display, socket));
  static const wl_registry_listener kListener = {&WaylandClient::on_global,
                                                 &WaylandClient::on_global_remove};
  client->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(client->registry_, &kListener, client.get());
  TD_TRY(client->roundtrip());
  return client;
}

WaylandClient::~WaylandClient() {
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

void WaylandClient::on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  static_cast<WaylandClient*>(data)->globals_.push_back({name, interface, version});
}

void WaylandClient::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  std::erase_if(static_cast<WaylandClient*>(data)->globals_,
                [&](const WaylandGlobal& g) { return g.name == name; });
}

std::optional<WaylandGlobal> WaylandClient::find(const std::string& interface) const {
  for (const WaylandGlobal& global : globals_) {
    if (global.interface == interface) return global;
  }
  return std::nullopt;
}

void* WaylandClient::bind(const wl_interface* interface, std::uint32_t version) const {
  const auto global = find(interface->name);
  if (!global) return nullptr;
  return wl_registry_bind(registry_, global->name, interface, std::min(version, global->version));
}

Status WaylandClient::roundtrip() {
  if (wl_display_roundtrip(display_) < 0) return make_error(failure());
  return {};
}

Status WaylandClient::flush() {
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return make_error(failure());
    // The socket is full: let the compositor catch up.
    if (wl_display_roundtrip(display_) < 0) return make_error(failure());
  }
  return {};
}

bool WaylandClient::failed() const { return wl_display_get_error(display_) != 0; }

std::string WaylandClient::failure() const {
  const int error = wl_display_get_error(display_);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    return "the Wayland compositor reported protocol error " + std::to_string(code) + " on " +
           (interface != nullptr ? interface->name : "an object");
  }
  if (error == EPIPE || error == ECONNRESET || error == 0) {
    return "the Wayland compositor at " + socket_ + " closed the connection";
  }
  return "the connection to the Wayland compositor at " + socket_ +
         " failed: " + std::strerror(error);
}

}  // namespace thumbdeck
