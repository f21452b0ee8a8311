// Focus and title notices on X11, through XCB.
// Implements: PropertyNotify on the root window's _NET_ACTIVE_WINDOW (the window manager sets
// it at every focus change) and on the active window's _NET_WM_NAME and WM_NAME (its title),
// on a connection of its own, so the window query's connection never carries events. The
// title subscription follows the active window; a window that vanished meanwhile only comes
// back as an error event, which is dropped.
// Lacks: notices without a window manager that keeps _NET_ACTIVE_WINDOW (bare X servers, a few
// minimal managers): the input focus moving between other clients' windows reaches no third
// client, so live() is false there and the focus watcher asks on its clock. It turns true when
// a window manager starts setting the property. A lost connection is reopened at most every 2 s.
#include "platform/linux/x11_window_changes.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "platform/linux/window_change_wait.h"

namespace thumbdeck {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kReconnectGap{2};

struct Disconnect {
  void operator()(xcb_connection_t* xcb) const { xcb_disconnect(xcb); }
};

class X11WindowChanges final : public WindowChanges {
 public:
  bool wait(std::chrono::milliseconds limit) override {
    const Clock::time_point deadline = Clock::now() + limit;
    if (xcb_ && xcb_connection_has_error(xcb_.get()) != 0) {
      xcb_.reset();
      tracking_ = false;
    }
    if (!xcb_) {
      // Anything may have changed while there was no connection.
      if (Clock::now() >= next_connect_ && connect()) return true;
      next_connect_ = Clock::now() + kReconnectGap;
      wait_for_source(-1, interrupt_, limit);
      return false;
    }
    for (;;) {
      if (drain()) return true;
      xcb_flush(xcb_.get());
      // A limit of 0 still takes what already arrived.
      const auto left =
          std::max(std::chrono::milliseconds(0),
                   std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      const WaitEnd end = wait_for_source(xcb_get_file_descriptor(xcb_.get()), interrupt_, left);
      if (end != WaitEnd::Ready) return false;
      if (xcb_connection_has_error(xcb_.get()) != 0) return true;
    }
  }

  bool live() const override { return xcb_ != nullptr && tracking_; }

  void interrupt() override { interrupt_.raise(); }

 private:
  bool connect() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    int screen_number = 0;
    std::unique_ptr<xcb_connection_t, Disconnect> xcb(xcb_connect(display, &screen_number));
    if (xcb_connection_has_error(xcb.get()) != 0) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb.get()));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return false;
    root_ = screens.data->root;
    const std::array<std::string_view, 2> names = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME"};
    std::array<xcb_atom_t, 2> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto cookie = xcb_intern_atom(xcb.get(), 0, static_cast<std::uint16_t>(names[i].size()),
                                          names[i].data());
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(xcb.get(), cookie, nullptr);
      if (reply == nullptr) return false;
      atoms[i] = reply->atom;
      std::free(reply);
    }
    active_window_ = atoms[0];
    net_wm_name_ = atoms[1];
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(xcb.get(), root_, XCB_CW_EVENT_MASK, &mask);
    xcb_ = std::move(xcb);
    watched_ = XCB_WINDOW_NONE;
    follow_active_window();
    return xcb_connection_has_error(xcb_.get()) == 0;
  }

  // Moves the title subscription to the window _NET_ACTIVE_WINDOW names now; notes whether the
  // root carries the property at all.
  void follow_active_window() {
    const auto cookie =
        xcb_get_property(xcb_.get(), 0, root_, active_window_, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(xcb_.get(), cookie, nullptr);
    xcb_window_t active = XCB_WINDOW_NONE;
    tracking_ = reply != nullptr && reply->type == XCB_ATOM_WINDOW;
    if (tracking_ && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
      active = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    if (active == watched_) return;
    // Event masks are per client: clearing ours leaves the window's other listeners alone.
    if (watched_ != XCB_WINDOW_NONE && watched_ != root_) {
      const std::uint32_t none = 0;
      xcb_change_window_attributes(xcb_.get(), watched_, XCB_CW_EVENT_MASK, &none);
    }
    watched_ = active;
    if (watched_ != XCB_WINDOW_NONE && watched_ != root_) {
      const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(xcb_.get(), watched_, XCB_CW_EVENT_MASK, &mask);
    }
  }

  // Handles the events already received; true when one of them is a notice.
  bool drain() {
    bool notice = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(xcb_.get())) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == root_ && property->atom == active_window_) {
          notice = true;
          follow_active_window();
        } else if (property->window == watched_ &&
                   (property->atom == net_wm_name_ || property->atom == XCB_ATOM_WM_NAME)) {
          notice = true;
        }
      }
      std::free(event);
    }
    return notice;
  }

  std::unique_ptr<xcb_connection_t, Disconnect> xcb_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t watched_ = XCB_WINDOW_NONE;
  xcb_atom_t active_window_ = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
  bool tracking_ = false;
  Clock::time_point next_connect_{};
  WaitInterrupt interrupt_;
};

}  // namespace

std::unique_ptr<WindowChanges> open_x11_window_changes() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  return std::make_unique<X11WindowChanges>();
}

}  // namespace thumbdeck
