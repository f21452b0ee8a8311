// Looks at top-level windows of an X display the way a window manager would, and asks one to
// close (WM_DELETE_WINDOW) as the window's close button would.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/x11_display.h"

namespace thumbdeck::testing {

struct TopLevelWindow {
  unsigned long id = 0;
  std::string title;  // WM_NAME
  int width = 0;
  int height = 0;
  int min_width = 0;  // WM_NORMAL_HINTS, 0 when not given
  int min_height = 0;
};

// How a window manager shows a client window, from the properties it keeps on it.
struct ClientState {
  enum class WmState { None, Withdrawn, Normal, Iconic };
  WmState wm_state = WmState::None;  // WM_STATE, set by the window manager once it manages it
  bool hidden = false;               // _NET_WM_STATE has _NET_WM_STATE_HIDDEN
  bool viewable = false;             // mapped, with every ancestor mapped
};

class X11Probe {
 public:
  explicit X11Probe(const std::string& display);
  ~X11Probe();
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  bool ok() const { return connection_ != nullptr; }
  // The first mapped child of the root window titled `title`.
  std::optional<TopLevelWindow> find_viewable(const std::string& title);
  bool request_close(unsigned long window);
  // Whether an EWMH window manager has taken the screen (_NET_SUPPORTING_WM_CHECK on the root).
  bool has_window_manager();
  // The state of the window titled `title` anywhere in the tree (a window manager reparents its
  // clients into frames), mapped or not; nothing when there is no such window.
  std::optional<ClientState> client_state(const std::string& title);
  // True once any pixel of the window has a colour channel above `level` (0-255): something
  // brighter than a dark page background has been painted.
  bool shows_content_brighter_than(const TopLevelWindow& window, unsigned level);

 private:
  XDisplay* display() const;

  std::unique_ptr<X11Connection> connection_;
};

}  // namespace thumbdeck::testing
