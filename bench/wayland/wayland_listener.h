// A small Wayland client for benchmarks: a toplevel window that takes the keyboard focus and
// records the key presses that reach it with their arrival time, read on its own thread
// through its own connection, as any application would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct wl_display;

namespace thumbdeck::bench {

struct KeyArrival {
  std::uint32_t key = 0;  // evdev code
  std::chrono::steady_clock::time_point at;
};

class WaylandKeyListener {
 public:
  // Connects to WAYLAND_DISPLAY and maps a window; ok() once it has the keyboard focus.
  WaylandKeyListener();
  ~WaylandKeyListener();
  WaylandKeyListener(const WaylandKeyListener&) = delete;
  WaylandKeyListener& operator=(const WaylandKeyListener&) = delete;

  bool ok() const;
  std::size_t presses() const;
  // Waits until at least `count` presses have arrived; the arrival of the count-th, if any.
  bool wait_for(std::size_t count, std::chrono::steady_clock::time_point& at,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;

  struct State;

 private:
  void run();

  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace thumbdeck::bench
