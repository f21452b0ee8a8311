// The focus watcher: a thread of its own that notices which window has the focus and finds what
// runs in it, so the engine's thread never waits on the window system or /proc.
//
// It asks the window system for the focused window every `focus_interval` (two round trips) and
// looks into a window when the focus moves to it. While a terminal stays focused it looks again
// every `look_interval`, since a tool may start or quit in it; a window that showed no terminal
// is looked at again only for `settle` after it got the focus (a terminal that is still starting
// its shell), then left alone until the focus moves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "focus/detection.h"
#include "platform/window_query.h"

namespace thumbdeck {

struct FocusWatcherSetup {
  FrontmostAppQuery frontmost;
  // What runs in the focused window; nothing when it is not a terminal.
  std::function<std::optional<Detection>(const FrontmostApp&)> detect;
  // Told each finding that differs from the previous one, on the watcher's thread.
  std::function<void(const FocusFinding&)> found;
  // Names the watcher's thread.
  std::function<void(const char*)> name_thread;
  std::chrono::milliseconds focus_interval{200};
  std::chrono::milliseconds look_interval{500};
  std::chrono::milliseconds settle{2000};
};

class FocusWatcher {
 public:
  explicit FocusWatcher(FocusWatcherSetup setup);
  // Stops the thread and waits for it (at most one look).
  ~FocusWatcher();
  FocusWatcher(const FocusWatcher&) = delete;
  FocusWatcher& operator=(const FocusWatcher&) = delete;

 private:
  void run(std::stop_token stop);

  FocusWatcherSetup setup_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

// What the title and application name tell when the window system gives no process id: a
// terminal's title naming a tool or a shell. Nothing for other windows.
std::optional<Detection> detect_from_title(const FrontmostApp& app);

}  // namespace thumbdeck
