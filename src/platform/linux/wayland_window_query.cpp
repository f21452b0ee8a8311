// The focused window on wlroots compositors (sway, Hyprland, river, labwc, niri) through
// zwlr_foreign_toplevel_manager_v1.
// Implements: the activated toplevel's app_id (as the application's name) and title, read on
// a connection of its own for each call, so a compositor that restarts is simply asked again;
// and notices for the focus watcher from one long-lived connection: a toplevel gaining or
// losing the activated state, the activated toplevel's new title, or its closing.
// Lacks: a window id (the protocol has none to give) and the process id; compositors without
// the protocol (GNOME, KDE Plasma) tell other programs nothing about the focused window.
#include "platform/linux/wayland_window_query.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/wayland_client.h"
#include "platform/linux/window_change_wait.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace thumbdeck {
namespace {

constexpr std::uint32_t kManagerVersion = 3;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::optional<std::string> app_id;
  std::string title;
  bool activated = false;
  bool closed = false;
  // Set when the activated state or, while activated, the title changed; the watcher's source
  // reads and clears it. Null when nobody listens.
  bool* notice = nullptr;
};

struct Toplevels {
  std::vector<std::unique_ptr<Toplevel>> all;
  bool* notice = nullptr;

  static void note(Toplevel& toplevel, bool changed) {
    if (changed && toplevel.notice != nullptr) *toplevel.notice = true;
  }
  static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    auto& toplevel = *static_cast<Toplevel*>(data);
    note(toplevel, toplevel.activated && toplevel.title != title);
    toplevel.title = title;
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
    auto& toplevel = *static_cast<Toplevel*>(data);
    note(toplevel, toplevel.activated != activated);
    toplevel.activated = activated;
  }
  static void on_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto& toplevel = *static_cast<Toplevel*>(data);
    note(toplevel, toplevel.activated);
    toplevel.activated = false;
    toplevel.closed = true;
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
    toplevel->notice = static_cast<Toplevels*>(data)->notice;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kListener, toplevel.get());
    static_cast<Toplevels*>(data)->all.push_back(std::move(toplevel));
  }
  static void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

  // Lets go of the toplevels the compositor closed (a long-lived connection sees many).
  void prune() {
    std::erase_if(all, [](const std::unique_ptr<Toplevel>& toplevel) {
      if (!toplevel->closed) return false;
      zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
      return true;
    });
  }

  ~Toplevels() {
    for (const auto& toplevel : all) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  }
};

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {&Toplevels::on_toplevel,
                                                                    &Toplevels::on_finished};

constexpr std::chrono::seconds kReconnectGap{2};

class ToplevelChanges final : public WindowChanges {
 public:
  ~ToplevelChanges() override { disconnect(); }

  bool wait(std::chrono::milliseconds limit) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    if (client_ && client_->failed()) disconnect();
    if (!client_) {
      // Anything may have changed while there was no connection.
      if (Clock::now() >= next_connect_ && connect()) return true;
      next_connect_ = Clock::now() + kReconnectGap;
      wait_for_source(-1, interrupt_, limit);
      return false;
    }
    wl_display* display = client_->display();
    for (;;) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      if (std::exchange(notice_, false)) {
        wl_display_cancel_read(display);
        return true;
      }
      wl_display_flush(display);
      // A limit of 0 still takes what already arrived.
      const auto left =
          std::max(std::chrono::milliseconds(0),
                   std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      const WaitEnd end = wait_for_source(wl_display_get_fd(display), interrupt_, left);
      if (end != WaitEnd::Ready) {
        wl_display_cancel_read(display);
        return false;
      }
      if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
        disconnect();
        return true;
      }
      toplevels_->prune();
      if (std::exchange(notice_, false)) return true;
    }
  }

  bool live() const override { return client_ != nullptr; }

  void interrupt() override { interrupt_.raise(); }

 private:
  bool connect() {
    auto connected = WaylandClient::connect();
    if (!connected) return false;
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        (*connected)->bind(&zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion));
    if (manager == nullptr) return false;
    client_ = std::move(connected).value();
    manager_ = manager;
    toplevels_ = std::make_unique<Toplevels>();
    toplevels_->notice = &notice_;
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, toplevels_.get());
    // The toplevels as they are now are the starting point, not notices.
    const bool answered = client_->roundtrip() && client_->roundtrip();
    notice_ = false;
    if (!answered) disconnect();
    return answered;
  }

  void disconnect() {
    toplevels_.reset();
    if (manager_ != nullptr) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
    manager_ = nullptr;
    client_.reset();
  }

  std::unique_ptr<WaylandClient> client_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::unique_ptr<Toplevels> toplevels_;
  bool notice_ = false;
  std::chrono::steady_clock::time_point next_connect_{};
  WaitInterrupt interrupt_;
};

}  // namespace

std::unique_ptr<WindowChanges> open_wayland_toplevel_changes() {
  return std::make_unique<ToplevelChanges>();
}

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
