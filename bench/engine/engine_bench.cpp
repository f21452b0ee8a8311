// Engine costs: one loop iteration with a connected controller and no input (fake and real
// SDL controller), the engine thread's CPU share while it runs at its real 8 ms pace for a
// few seconds, and get_controller_state with its JSON text when the log holds 32 events.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "commands/controller_commands.h"
#include "engine/engine_loop.h"
#include "platform/fake/fake_gamepad.h"
#include "platform/fake/fake_input_device.h"
#include "platform/linux/sdl_gamepad.h"

namespace thumbdeck {
namespace {

std::shared_ptr<FakeGamepadState> idle_controller() {
  auto pads = std::make_shared<FakeGamepadState>();
  pads->controllers = {{"0", "Bench Pad", true}};
  GamepadReading& r = pads->readings["0"];
  r.id = "0";
  for (auto& b : r.buttons) b = ButtonReading{false, 0.0f};
  for (auto& a : r.axes) a = 0.0f;
  return pads;
}

// Fills the event log: 32 east presses on the fake controller.
void fill_log(std::shared_ptr<FakeGamepadState>& pads, EngineLoop& loop) {
  for (int i = 0; i < 40; ++i) {
    pads->readings["0"].buttons[static_cast<std::size_t>(GamepadButton::East)] = {true, 1.0f};
    loop.tick();
    pads->readings["0"].buttons[static_cast<std::size_t>(GamepadButton::East)] = {false, 0.0f};
    loop.tick();
  }
}

void BM_EngineTickFakeController(benchmark::State& state) {
  const bool full_log = state.range(0) != 0;
  auto pads = idle_controller();
  FakeGamepad gamepad(pads);
  EngineShared shared;
  auto input = std::make_shared<FakeInputState>();
  SteadyClock clock;
  InputSynthesizer synthesizer(fake_input_factory(input), clock);
  EngineLoop loop(gamepad, shared, synthesizer, clock);
  if (full_log) fill_log(pads, loop);
  for (auto _ : state) loop.tick();
  state.SetLabel(full_log ? "32 events in the log" : "empty log");
}
BENCHMARK(BM_EngineTickFakeController)->Arg(0)->Arg(1);

std::unique_ptr<GamepadContext> sdl_with_virtual_controller(std::unique_ptr<VirtualController>& pad,
                                                            std::string& error) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  auto sdl = open_sdl_gamepad();
  if (!sdl) {
    error = sdl.error();
    return nullptr;
  }
  auto attached = VirtualController::attach("Bench Virtual");
  if (!attached) {
    error = attached.error();
    return nullptr;
  }
  pad = std::move(attached).value();
  return std::move(sdl).value();
}

void BM_EngineTickSdlController(benchmark::State& state) {
  std::unique_ptr<VirtualController> pad;
  std::string error;
  auto gamepad = sdl_with_virtual_controller(pad, error);
  if (!gamepad) {
    state.SkipWithError(error.c_str());
    return;
  }
  EngineShared shared;
  auto input = std::make_shared<FakeInputState>();
  SteadyClock clock;
  InputSynthesizer synthesizer(fake_input_factory(input), clock);
  EngineLoop loop(*gamepad, shared, synthesizer, clock);
  loop.tick();
  if (!shared.copy_state().connected) {
    state.SkipWithError("the virtual controller was not seen");
    return;
  }
  for (auto _ : state) loop.tick();
}
BENCHMARK(BM_EngineTickSdlController);

// Counts loops: the engine lists the controllers once per loop.
class CountingGamepad final : public GamepadContext {
 public:
  explicit CountingGamepad(GamepadContext& inner) : inner_(inner) {}
  std::optional<GamepadEvent> next_event() override { return inner_.next_event(); }
  std::vector<ControllerInfo> controllers() override {
    loops_.fetch_add(1, std::memory_order_relaxed);
    return inner_.controllers();
  }
  std::optional<GamepadReading> read(const std::string& id) override { return inner_.read(id); }
  void wait_for_input(std::chrono::milliseconds timeout) override {
    inner_.wait_for_input(timeout);
  }
  void wake() override { inner_.wake(); }
  long loops() const { return loops_.load(); }

 private:
  GamepadContext& inner_;
  std::atomic<long> loops_{0};
};

// CPU time of the calling thread, user and system.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The floor under the engine thread's CPU share on this machine: a thread that does nothing
// but the loop's 8 ms pause.
void BM_PauseOnlyThreadCpu(benchmark::State& state) {
  const auto seconds = std::chrono::seconds(state.range(0));
  double cpu = 0.0;
  double wall = 0.0;
  long loops = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread pause_only([&] {
      const double cpu_start = thread_cpu_seconds();
      const auto wall_start = MonotonicClock::now();
      while (!stop.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(kLoopPause);
        ++loops;
      }
      cpu = thread_cpu_seconds() - cpu_start;
      wall = std::chrono::duration<double>(MonotonicClock::now() - wall_start).count();
    });
    std::this_thread::sleep_for(seconds);
    stop = true;
    pause_only.join();
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  state.counters["loops_per_second"] = static_cast<double>(loops) / wall;
}
BENCHMARK(BM_PauseOnlyThreadCpu)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The real loop with its pause, on its own thread, for range(0) seconds; range(1) picks the
// controller: 0 the fake one, 1 the real SDL library with a virtual controller attached.
// Reports the thread's CPU time as a share of one core.
void BM_EngineThreadCpu(benchmark::State& state) {
  std::unique_ptr<VirtualController> pad;
  std::unique_ptr<GamepadContext> source;
  if (state.range(1) == 0) {
    source = std::make_unique<FakeGamepad>(idle_controller());
  } else {
    std::string error;
    source = sdl_with_virtual_controller(pad, error);
    if (!source) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  CountingGamepad gamepad(*source);
  EngineShared shared;
  auto input = std::make_shared<FakeInputState>();
  const auto seconds = std::chrono::seconds(state.range(0));
  double cpu = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    std::jthread engine([&](std::stop_token stop) {
      const SteadyClock clock;
      const double cpu_start = thread_cpu_seconds();
      const auto wall_start = MonotonicClock::now();
      run_mapping_engine_until(gamepad, shared, fake_input_factory(input), clock, stop);
      cpu = thread_cpu_seconds() - cpu_start;
      wall = std::chrono::duration<double>(MonotonicClock::now() - wall_start).count();
    });
    std::this_thread::sleep_for(seconds);
    engine.request_stop();
    engine.join();
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
  state.counters["loops_per_second"] = static_cast<double>(gamepad.loops()) / wall;
  state.counters["connected"] = shared.copy_state().connected ? 1 : 0;
}
BENCHMARK(BM_EngineThreadCpu)
    ->Args({5, 0})
    ->Args({5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// get_controller_state's body and its reply record, with a full controller record and log;
// with range 0 the body alone (the published text, taken under the lock), with 1 also the
// reply record the shells send.
void BM_GetControllerStateFullLog(benchmark::State& state) {
  const bool with_record = state.range(0) != 0;
  auto pads = idle_controller();
  FakeGamepad gamepad(pads);
  auto shared = std::make_shared<EngineShared>();
  auto input = std::make_shared<FakeInputState>();
  input->creation_error = "no display in the benchmark";  // long unavailable reasons
  SteadyClock clock;
  InputSynthesizer synthesizer(fake_input_factory(input), clock);
  EngineLoop loop(gamepad, *shared, synthesizer, clock);
  fill_log(pads, loop);
  std::size_t bytes = 0;
  for (auto _ : state) {
    JsonText text = get_controller_state(*shared);
    if (with_record) {
      const std::string record = reply_record(Reply::success_text(std::move(text)));
      bytes = record.size();
      benchmark::DoNotOptimize(record.data());
    }
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.counters["events"] = static_cast<double>(shared->copy_state().action_events.size());
}

// Serialising a full record, which the engine does once for each record that changed.
void BM_ControllerRecordText(benchmark::State& state) {
  auto pads = idle_controller();
  FakeGamepad gamepad(pads);
  EngineShared shared;
  auto input = std::make_shared<FakeInputState>();
  input->creation_error = "no display in the benchmark";
  SteadyClock clock;
  InputSynthesizer synthesizer(fake_input_factory(input), clock);
  EngineLoop loop(gamepad, shared, synthesizer, clock);
  fill_log(pads, loop);
  const ControllerState record = shared.copy_state();
  for (auto _ : state) {
    std::string text = to_json_text(record);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ControllerRecordText);

BENCHMARK(BM_GetControllerStateFullLog)->Arg(0)->Arg(1);

}  // namespace
}  // namespace thumbdeck

BENCHMARK_MAIN();
