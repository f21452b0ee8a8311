// The focus watcher: a thread of its own that notices which window has the focus and finds what
// runs in it, so the engine's thread never waits on the window system or /proc.
//
// It sleeps until the window system reports that the focus moved or the focused window's title
// changed, then asks for the focused window and looks into it when the focus moved to it. Where
// the window system sends no such notices (or cannot at the moment), it asks every
// `focus_interval` instead: a slow clock, since every real desktop that can say which window is
// focused also sends notices (the clock serves an X server without a window manager that keeps
// _NET_ACTIVE_WINDOW, and the seconds after a lost connection). While a terminal stays focused it
// looks again every `look_interval`, since a tool may start or quit in it without any notice, and
// in between, every `check_interval`, asks `unchanged` whether what it found still stands (a few
// small reads) and looks at once when it does not; once the finding has stood for `settle`, those
// checks carry it and the whole looks thin out to `quiet_look_interval`. A title change there
// (shells and tools retitle the terminal as they start) brings the next look forward to `title_gap`
// after the last one. A window that showed no terminal is looked at again only for `settle` after
// it got the focus (a terminal that is still starting its shell), then left alone until the focus
// moves.
//
// Looks that keep telling nothing new back off: a look that a failed check brought on and that
// found what was already known (a shell whose children come and go faster than the checks), or
// one that stopped at its bound (`cut_short`), doubles the gap before the next check and look,
// from `check_interval` up to `max_backoff`; a check that holds, or a finding that changes, ends
// the backing off.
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
  // Notices of focus and title changes, opened on the watcher's thread; none: ask on a clock.
  WindowChangesOpener changes;
  // What runs in the focused window; nothing when it is not a terminal.
  std::function<std::optional<Detection>(const FrontmostApp&)> detect;
  // Whether the last detection certainly still stands, far cheaper than detecting again;
  // none: only the looks on `look_interval`.
  std::function<bool()> unchanged;
  // Whether the last `detect` stopped at its bound, its answer resting on part of what it would
  // have read; none: never.
  std::function<bool()> cut_short;
  // Told each finding that differs from the previous one, on the watcher's thread.
  std::function<void(const FocusFinding&)> found;
  // Names the watcher's thread.
  std::function<void(const char*)> name_thread;
  std::chrono::milliseconds focus_interval{1000};
  std::chrono::milliseconds look_interval{500};
  // The looks while `unchanged` holds and the finding has not changed for `settle`; never
  // shorter than `look_interval` (0: always `look_interval`).
  std::chrono::milliseconds quiet_look_interval{0};
  std::chrono::milliseconds settle{2000};
  std::chrono::milliseconds check_interval{200};
  std::chrono::milliseconds title_gap{150};
  std::chrono::milliseconds max_backoff{3200};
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
  using Clock = std::chrono::steady_clock;

  // How long after a look the next one comes, the finding having stood for `standing`.
  std::chrono::milliseconds look_gap(bool terminal, Clock::duration standing) const;
  // The gap before the next check and look after `strikes` looks that told nothing new.
  std::chrono::milliseconds backoff(int strikes) const;
  // Sleeps up to `limit`; true when the window system should be asked again.
  bool sleep(WindowChanges* changes, std::chrono::milliseconds limit, const std::stop_token& stop);

  FocusWatcherSetup setup_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

// What the title and application name tell when the window system gives no process id: a
// terminal's title naming a tool or a shell. Nothing for other windows.
std::optional<Detection> detect_from_title(const FrontmostApp& app);

}  // namespace thumbdeck
