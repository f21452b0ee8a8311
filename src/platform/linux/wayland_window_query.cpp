// The focused window on wlroots compositors (sway, Hyprland, river, labwc, niri) through
// zwlr_foreign_toplevel_manager_v1.
// Implements: the activated toplevel's app_id (as the application's name) and title, read on
// a connection of its own for each call, so a compositor that restarts is simply asked again.
// Lacks: a window id (the protocol has none to give) and the process id; compositors without
// the protocol (GNOME, KDE Plasma) tell other programs nothing about the focused window.
#include "platform/linux/wayland_window_query.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/wayland_client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace thumbdeck {
namespace {

constexpr std::uint32_t kManagerVersion = 3;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::optional<std::string> app_id;
  std::string title;
  bool activated = false;
};

struct Toplevels {
  std::vector<std::unique_ptr<Toplevel>> all;

  static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Toplevel*>(data)->title = title;
  }
  static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
    static_cast<Toplevel*>(data)->app_id = app_id;
  }
  static void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
      if (begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
    }
    static_cast<Toplevel*>(data)->activated = activated;
  }
  static void on_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<Toplevel*>(data)->activated = false;
  }
  static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {
  }

  static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                          zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener kListener = {
        &Toplevels::on_title, &Toplevels::on_app_id, &Toplevels::on_output, &Toplevels::on_output,
        &Toplevels::on_state, &Toplevels::on_done,   &Toplevels::on_closed, &Toplevels::on_parent};
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kListener, toplevel.get());
    static_cast<Toplevels*>(data)->all.push_back(std::move(toplevel));
  }
  static void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

  ~Toplevels() {
    for (const auto& toplevel : all) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  }
};

}  // namespace

bool wayland_offers_foreign_toplevels() {
  auto client = WaylandClient::connect();
  return client && (*client)->find(zwlr_foreign_toplevel_manager_v1_interface.name).has_value();
}

std::optional<FrontmostApp> wayland_frontmost_app() {
  auto connected = WaylandClient::connect();
  if (!connected) return std::nullopt;
  WaylandClient& client = **connected;
  auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      client.bind(&zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion));
  if (manager == nullptr) return std::nullopt;
  Toplevels toplevels;
  static const zwlr_foreign_toplevel_manager_v1_listener kListener = {&Toplevels::on_toplevel,
                                                                      &Toplevels::on_finished};
  zwlr_foreign_toplevel_manager_v1_add_listener(manager, &kListener, &toplevels);
  // The first round trip brings the toplevels, the second everything sent right after them.
  const bool answered = client.roundtrip() && client.roundtrip();
  std::optional<FrontmostApp> found;
  if (answered) {
    for (const auto& toplevel : toplevels.all) {
      if (!toplevel->activated) continue;
      found = FrontmostApp{};
      found->name = toplevel->app_id;
      found->window_title = toplevel->title;
      break;
    }
  }
  zwlr_foreign_toplevel_manager_v1_stop(manager);
  // The manager lives until the compositor's "finished"; forgetting the proxy is enough here,
  // as the connection closes with this call.
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
  return found;
}

}  // namespace thumbdeck
