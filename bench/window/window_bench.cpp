// Window costs on a private Xvfb (software rendering, as in CI):
//   BridgeRoundTrip      get_controller_state from the page through the real web view and
//                        back, the page's 60 Hz poll: median and tail of sequential calls,
//                        timed inside the page (target: median <= 0.5 ms).
//   StartupToFirstPaint  the shipped program from spawn until its window shows painted page
//                        content, read back from the X server (target: <= 1.5 s).
// Idle CPU and memory of the running window are measured by window_costs.py beside this file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "program_process.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "window_harness.h"
#include "x11_probe.h"

namespace thumbdeck::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct BenchSession {
  PrivateXvfb xvfb;
  TempDir home;
};

// ---- bridge round trip -------------------------------------------------------------------

// The page's clock is coarsened to 1 ms, so calls are timed in batches of sequential calls
// and each batch gives one per-call time (its mean).
constexpr int kBatches = 80;
constexpr int kCallsPerBatch = 50;

std::string round_trip_script() {
  return R"JS(
    const native = window.__THUMBDECK_NATIVE__;
    const call = async () => JSON.parse(await native.invoke('get_controller_state', {}));
    const batches = )JS" +
         std::to_string(kBatches) + ", perBatch = " + std::to_string(kCallsPerBatch) + R"JS(;
    for (let i = 0; i < 200; ++i) await call();  // warm up
    const perCall = [];
    for (let batch = 0; batch < batches; ++batch) {
      const start = performance.now();
      for (let i = 0; i < perBatch; ++i) await call();
      perCall.push((performance.now() - start) / perBatch);
    }
    perCall.sort((a, b) => a - b);
    const at = (q) => perCall[Math.min(perCall.length - 1, Math.floor(q * perCall.length))];
    return { median: at(0.5), p95: at(0.95), max: perCall[perCall.length - 1] };
  )JS";
}

void BridgeRoundTrip(benchmark::State& state, BenchSession& session) {
  setenv("DISPLAY", session.xvfb.display().c_str(), 1);
  setenv("HOME", session.home.path().c_str(), 1);
  setenv("GTK_A11Y", "none", 1);
  for (auto _ : state) {
    TempDir data;
    WindowHarness harness(data.path());
    nlohmann::json stats;
    std::string error = "the page did not report";
    harness.run([&] {
      auto result = run_in_page(harness.shell(), round_trip_script(), 120s);
      if (result.ok()) stats = nlohmann::json::parse(result->dump());
      if (!result.ok()) error = result.error();
    });
    if (stats.is_null()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(stats["median"].get<double>() / 1000.0);
    state.counters["median_ms"] = stats["median"].get<double>();
    state.counters["p95_ms"] = stats["p95"].get<double>();
    state.counters["max_ms"] = stats["max"].get<double>();
  }
}

// ---- the shipped program -----------------------------------------------------------------

struct Launch {
  std::unique_ptr<TempDir> home = std::make_unique<TempDir>();
  std::unique_ptr<ProgramProcess> program;
  std::optional<TopLevelWindow> window;
  double first_paint_seconds = 0;
};

// Starts the program and waits for its window to show page content.
Launch launch_until_painted(const std::string& display_name) {
  Launch launch;
  X11Probe probe(display_name);
  const auto start = Clock::now();
  launch.program =
      std::make_unique<ProgramProcess>(THUMBDECK_BINARY, launch.home->path(), display_name);
  const auto deadline = start + 30s;
  while (Clock::now() < deadline && launch.program->running()) {
    if (!launch.window) launch.window = probe.find_viewable("Thumbdeck");
    // The page's background is #0a0a0f; text or any colour above it means a painted page.
    if (launch.window && probe.shows_content_brighter_than(*launch.window, 0x60)) {
      launch.first_paint_seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  return launch;
}

void close_program(Launch& launch, const std::string& display_name) {
  if (launch.window) X11Probe(display_name).request_close(launch.window->id);
  launch.program->wait(20s);
}

void StartupToFirstPaint(benchmark::State& state, BenchSession& session) {
  const std::string display = session.xvfb.display();
  for (auto _ : state) {
    Launch launch = launch_until_painted(display);
    if (launch.first_paint_seconds == 0) {
      state.SkipWithError(("no painted window; stderr: " + launch.program->err()).c_str());
      break;
    }
    state.SetIterationTime(launch.first_paint_seconds);
    close_program(launch, display);
  }
}

}  // namespace
}  // namespace thumbdeck::testing

int main(int argc, char** argv) {
  using namespace thumbdeck::testing;
  BenchSession session;
  if (!session.xvfb.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BridgeRoundTrip", BridgeRoundTrip, std::ref(session))
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StartupToFirstPaint", StartupToFirstPaint, std::ref(session))
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(5)
      ->DisplayAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
