// A small X11 client for tests: a screen-sized window that takes the keyboard focus and
// records what reaches it (keys with their keysym and modifier state, buttons, motion), read on
// its own thread through its own connection, as any application would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace thumbdeck::testing {

struct XInputEvent {
  enum class Kind { KeyDown, KeyUp, ButtonDown, ButtonUp, Motion };
  Kind kind = Kind::KeyDown;
  unsigned long keysym = 0;        // the key's own keysym (first level), for key events
  unsigned long typed_keysym = 0;  // the keysym the key produced with the modifiers in force
  unsigned int state = 0;          // modifier and button mask before the event
  unsigned int button = 0;
  int x = 0;
  int y = 0;
  std::chrono::steady_clock::time_point at;

  bool is_key(unsigned long sym, Kind k) const { return kind == k && keysym == sym; }
};

class X11Listener {
 public:
  explicit X11Listener(const std::string& display);
  ~X11Listener();
  X11Listener(const X11Listener&) = delete;
  X11Listener& operator=(const X11Listener&) = delete;

  bool ok() const { return display_ != nullptr; }
  unsigned long window() const { return window_; }

  std::vector<XInputEvent> events() const;
  void clear();
  // Waits until `done` holds for the recorded events or the timeout passes; returns `done`.
  bool wait_for(const std::function<bool(const std::vector<XInputEvent>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
  // Waits until no event has arrived for `quiet`, counted from the call at the earliest (at
  // most `timeout`).
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
              std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;

  // The text that the recorded key presses typed (Return as a line feed, Tab as a tab).
  std::u32string typed_text() const;
  // Key presses and releases only, as "+name"/"-name" (XKeysymToString of the first level).
  std::vector<std::string> key_trace() const;

 private:
  void run();

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<XInputEvent> events_;
  std::chrono::steady_clock::time_point last_event_;
  bool stopping_ = false;
  std::thread thread_;
};

// UTF-32 from UTF-8, for comparing typed text.
std::u32string utf32(const std::string& utf8);

}  // namespace thumbdeck::testing
