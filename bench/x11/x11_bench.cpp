// X11 costs, each on its own private Xvfb:
// - press-to-post latency end to end: a virtual controller button is set, the real engine
//   thread (8 ms pause, real XTest device) posts Return, and a listener window receives it;
//   reported as a distribution (p50/p90/p99/max) over presses at random phases of the loop;
// - get_window_context per call, with the window-manager property set and with the focus
//   fallback; for comparison, one round trip and opening and closing a display connection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "commands/window_context.h"
#include "engine/engine_loop.h"
#include "engine/engine_shared.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/xtest_input.h"
#include "support/xvfb.h"
#include "x11_listener.h"

// Xlib last: its macros (None, Status, Bool) collide with C++ names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Status

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using testing::XInputEvent;

std::size_t count_returns(const testing::X11Listener& listener) {
  const auto events = listener.events();
  return static_cast<std::size_t>(std::count_if(
      events.begin(), events.end(),
      [](const XInputEvent& e) { return e.is_key(XK_Return, XInputEvent::Kind::KeyDown); }));
}

XInputEvent last_return(const testing::X11Listener& listener) {
  const auto events = listener.events();
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->is_key(XK_Return, XInputEvent::Kind::KeyDown)) return *it;
  }
  return {};
}

void BM_PressToPostLatency(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  testing::PrivateXvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  testing::X11Listener listener(xvfb.display());
  auto controller = VirtualController::attach();
  auto gamepad = open_sdl_gamepad();
  if (!controller || !gamepad) return state.SkipWithError("no SDL virtual controller");
  EngineShared shared;
  std::jthread engine([&](std::stop_token stop) {
    const SteadyClock clock;
    run_mapping_engine_until(**gamepad, shared, open_xtest_input, clock, stop);
  });
  while (!shared.copy_state().connected) std::this_thread::sleep_for(2ms);
  // A first press creates the engine's device (and binds its keys); not measured.
  (*controller)->set_button("south", true);
  while (count_returns(listener) == 0) std::this_thread::sleep_for(1ms);
  while (shared.copy_state().action_sequence == 0) std::this_thread::sleep_for(1ms);
  (*controller)->set_button("south", false);
  while (shared.copy_state().buttons.at("south")) std::this_thread::sleep_for(1ms);
  listener.settle(5ms);
  listener.clear();

  std::mt19937 random(7);
  std::uniform_int_distribution<int> phase_us(0, 9000);
  std::vector<double> latencies;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    const std::uint64_t sequence = shared.copy_state().action_sequence;
    const auto pressed = std::chrono::steady_clock::now();
    (*controller)->set_button("south", true);
    while (count_returns(listener) == 0) std::this_thread::sleep_for(100us);
    const double latency =
        std::chrono::duration<double>(last_return(listener).at - pressed).count();
    latencies.push_back(latency * 1000.0);
    state.SetIterationTime(latency);
    // The record is published after the keys are posted: wait for it before releasing, then
    // for the release to be seen, so that the next press is an edge again.
    while (shared.copy_state().action_sequence == sequence) std::this_thread::sleep_for(1ms);
    (*controller)->set_button("south", false);
    while (shared.copy_state().buttons.at("south")) std::this_thread::sleep_for(1ms);
    listener.settle(5ms);
    listener.clear();
  }
  engine.request_stop();
  engine.join();
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p90_ms"] = at(0.90);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_PressToPostLatency)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

// A fake editor window; `active` sets _NET_ACTIVE_WINDOW as a window manager would, else the
// focus is put on a child of the window and the query walks up to it.
class EditorWindow {
 public:
  EditorWindow(const std::string& display_name, bool active) {
    display_ = XOpenDisplay(display_name.c_str());
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 400, 300, 0, 0, 0);
    XClassHint hint{const_cast<char*>("code"), const_cast<char*>("Code")};
    XSetClassHint(display_, window_, &hint);
    const std::string title = "main.rs - thumbdeck - Visual Studio Code";
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(display_, window_);
    XSync(display_, False);
    std::this_thread::sleep_for(20ms);
    if (active) {
      XChangeProperty(display_, root, XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                      32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window_), 1);
    } else {
      const Window child = XCreateSimpleWindow(display_, window_, 5, 5, 50, 50, 0, 0, 0);
      XMapWindow(display_, child);
      XSync(display_, False);
      XSetInputFocus(display_, child, RevertToPointerRoot, CurrentTime);
    }
    XSync(display_, False);
  }
  ~EditorWindow() { XCloseDisplay(display_); }

 private:
  Display* display_;
  Window window_;
};

void BM_GetWindowContext(benchmark::State& state) {
  testing::PrivateXvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  EditorWindow editor(xvfb.display(), state.range(0) == 1);
  PlatformServices platform = linux_platform_services();
  const FrontmostAppQuery& context = platform.frontmost_app;
  if ((*get_window_context(context))["app_id"] != "vscode")
    return state.SkipWithError("wrong window");
  for (auto _ : state) benchmark::DoNotOptimize(get_window_context(context));
}
BENCHMARK(BM_GetWindowContext)->ArgName("wm_active")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One request and its reply, the unit the query is made of (it takes two on the
// window-manager path, one more per level walked up from the focus).
void BM_RoundTrip(benchmark::State& state) {
  testing::PrivateXvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  Display* display = XOpenDisplay(xvfb.display().c_str());
  for (auto _ : state) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    benchmark::DoNotOptimize(focus);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

// What a fresh connection per call would cost.
void BM_OpenAndCloseDisplay(benchmark::State& state) {
  testing::PrivateXvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  for (auto _ : state) {
    Display* display = XOpenDisplay(xvfb.display().c_str());
    XCloseDisplay(display);
  }
}
BENCHMARK(BM_OpenAndCloseDisplay)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace thumbdeck

BENCHMARK_MAIN();
