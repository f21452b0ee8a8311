// The Wayland virtual keyboard against XTest, side by side on this machine, each through the
// process's input service as the app uses it:
// - post to key: one Return clicked through a handle until a listening client receives the
//   press (an X11 listener window on a private Xvfb; a Wayland toplevel on a private headless
//   sway), as a distribution with p50/p90 counters. The engine loop's own phase (up to 8 ms)
//   is the same for both paths and left out.
// - typed text: a 300-character text (ASCII, accented letters and symbols the layout lacks)
//   until its last key press arrives, as characters per second.
// Sway refuses root: as root the benchmark runs as "nobody".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "platform/linux/linux_input.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "sway_session.h"
#include "wayland_listener.h"
#include "x11_listener.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr int kPresses = 200;

std::string typed_sample() {
  std::string text;
  const std::string piece = "echo The quick brown fox jumps over 13 lazy dogs; é ü ✓ → 日本 ";
  while (decode_utf8(text).size() < 300) text += piece;
  const std::vector<char32_t> points = decode_utf8(text);
  std::string sample;
  for (std::size_t i = 0; i < 300; ++i) append_utf8(sample, points[i]);
  return sample;
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p90_ms"] = percentile(ms, 0.9);
  state.counters["max_ms"] = percentile(ms, 1.0);
}

// Clicks Return through `device` kPresses times; `arrived(n)` waits for the n-th press.
template <typename Arrived>
void post_to_key(benchmark::State& state, InputDevice& device, std::size_t already,
                 Arrived arrived) {
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kPresses; ++i) {
      const SteadyTime posted = std::chrono::steady_clock::now();
      if (!device.key(KeyCode::named(Key::Return), KeyDirection::Click))
        return state.SkipWithError("post failed");
      SteadyTime at;
      if (!arrived(++already, at)) return state.SkipWithError("the key never arrived");
      ms.push_back(std::chrono::duration<double, std::milli>(at - posted).count());
      std::this_thread::sleep_for(2ms);
    }
  }
  report(state, ms);
}

// Runs `body` with an XTest device posting to a listener on a private X display.
void on_xtest(benchmark::State& state,
              const std::function<void(InputDevice&, testing::X11Listener&)>& body) {
  testing::PrivateXvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  testing::X11Listener listener(xvfb.display());
  auto handle = make_linux_input_service(InputPath::X11)->open_handle();
  if (!handle) return state.SkipWithError(handle.error().c_str());
  body(**handle, listener);
}

// Runs `body` with a virtual keyboard posting to a listener under a headless sway.
void on_virtual_keyboard(
    benchmark::State& state,
    const std::function<void(InputDevice&, bench::WaylandKeyListener&)>& body) {
  testing::TempDir temp;
  testing::SwaySession sway(temp.path());
  if (!sway.start_compositor()) return state.SkipWithError("sway did not start");
  // The virtual keyboard first: a headless seat has a keyboard only once it exists.
  auto handle = make_linux_input_service(InputPath::WaylandVirtualKeyboard)->open_handle();
  if (!handle) return state.SkipWithError(handle.error().c_str());
  bench::WaylandKeyListener listener;
  if (!listener.ok()) return state.SkipWithError("the listener got no focus");
  body(**handle, listener);
}

void BM_XTestPostToKey(benchmark::State& state) {
  on_xtest(state, [&](InputDevice& device, testing::X11Listener& listener) {
    post_to_key(state, device, 0, [&](std::size_t n, SteadyTime& at) {
      return listener.wait_for([&](const auto& events) {
        std::size_t count = 0;
        for (const auto& e : events) {
          if (e.kind == testing::XInputEvent::Kind::KeyDown && ++count == n) {
            at = e.at;
            return true;
          }
        }
        return false;
      });
    });
  });
}

void BM_VirtualKeyboardPostToKey(benchmark::State& state) {
  on_virtual_keyboard(state, [&](InputDevice& device, bench::WaylandKeyListener& listener) {
    post_to_key(state, device, listener.presses(),
                [&](std::size_t n, SteadyTime& at) { return listener.wait_for(n, at); });
  });
}

// Types the sample through `device`; `arrived(end)` waits for its last key and gives its time.
void typed_rate(benchmark::State& state, InputDevice& device, const std::function<void()>& before,
                const std::function<bool(SteadyTime&)>& arrived) {
  const std::string text = typed_sample();
  double seconds = 0;
  for (auto _ : state) {
    before();
    const SteadyTime start = std::chrono::steady_clock::now();
    if (auto typed = device.type_text(text); !typed)
      return state.SkipWithError(typed.error().c_str());
    SteadyTime end;
    if (!arrived(end)) return state.SkipWithError("not every key arrived");
    seconds = std::chrono::duration<double>(end - start).count();
  }
  state.counters["chars_per_s"] = 300.0 / seconds;
}

void BM_XTestTypedText(benchmark::State& state) {
  on_xtest(state, [&](InputDevice& device, testing::X11Listener& listener) {
    const std::u32string expected = testing::utf32(typed_sample());
    typed_rate(
        state, device, [&] { listener.clear(); },
        [&](SteadyTime& end) {
          listener.settle(100ms, 10s);
          if (listener.typed_text() != expected) return false;
          const auto events = listener.events();
          for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == testing::XInputEvent::Kind::KeyDown) {
              end = it->at;
              break;
            }
          }
          return true;
        });
  });
}

void BM_VirtualKeyboardTypedText(benchmark::State& state) {
  on_virtual_keyboard(state, [&](InputDevice& device, bench::WaylandKeyListener& listener) {
    std::size_t base = 0;
    typed_rate(
        state, device, [&] { base = listener.presses(); },
        [&](SteadyTime& end) { return listener.wait_for(base + 300, end, 10s); });
  });
}

BENCHMARK(BM_XTestPostToKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualKeyboardPostToKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XTestTypedText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualKeyboardTypedText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace thumbdeck

int main(int argc, char** argv) {
  thumbdeck::testing::drop_root_privileges();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
