// Window-context seam: which application has the keyboard focus and the title of its window.
// Implemented on X11 in platform/linux (EWMH active window, WM_CLASS, _NET_WM_NAME).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace thumbdeck {

struct FrontmostApp {
  // The application's name as the system gives it (UTF-8, possibly ill-formed); nothing when
  // the application has no name.
  std::optional<std::string> name;
  // The system's id of the application's front window (an X window id on Linux).
  std::uint64_t window_id = 0;
  // The title of that window (UTF-8, possibly ill-formed); empty when it has none.
  std::string window_title;
  // The process that owns the window, when the window system tells (X11: _NET_WM_PID).
  std::optional<int> pid = std::nullopt;
};

// Asks the window system afresh on every call; nothing when no application has the focus or
// there is no window system to ask. Never blocks on anything but the window system.
using FrontmostAppQuery = std::function<std::optional<FrontmostApp>()>;

}  // namespace thumbdeck
