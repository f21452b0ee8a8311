// Window-context seam: which application has the keyboard focus and the title of its window,
// and word from the window system that either may have changed.
// Implemented in platform/linux (X11: EWMH active window, WM_CLASS, _NET_WM_NAME; sway: its IPC
// tree and window events; other wlroots compositors: the foreign-toplevel protocol).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// The window system's own notice that the focus moved or the focused window's title changed,
// so a watcher can sleep until then instead of asking on a clock. Used from one thread, but for
// interrupt().
class WindowChanges {
 public:
  virtual ~WindowChanges() = default;
  // Waits up to `limit` for a notice. True when the focus may have moved or the focused window's
  // title may have changed since the last call (also after a reconnection, when anything may
  // have happened meanwhile); false when the time ran out or interrupt() was called.
  virtual bool wait(std::chrono::milliseconds limit) = 0;
  // False while the window system cannot send notices (not reachable, or it does not track an
  // active window): the caller then asks on a clock of its own.
  virtual bool live() const = 0;
  // Ends the wait in progress, or the next one, at once. Any thread.
  virtual void interrupt() = 0;
};

// Opens a source of notices; null where the window system sends none.
using WindowChangesOpener = std::function<std::unique_ptr<WindowChanges>()>;

}  // namespace thumbdeck
