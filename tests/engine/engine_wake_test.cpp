// When the engine runs a cycle: on the clock only while something needs time, otherwise when
// the controller, a hot-plug, a settings change or a stop request wakes it; never faster than
// the 8 ms cadence. The loop's own test of what needs time uses a manual clock; the rest runs
// the real engine thread against the scripted gamepad, whose wait blocks like a real one.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "engine/engine_loop.h"
#include "manual_clock.h"
#include "platform/fake/fake_gamepad.h"
#include "platform/fake/fake_input_device.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// Reports three buttons, the layer trigger and the four stick axes, all at rest; every other slot
// keeps its default.
GamepadReading rest() {
  GamepadReading r;
  r.id = "1";
  for (const auto b : {GamepadButton::South, GamepadButton::West, GamepadButton::DPadDown})
    r.buttons[static_cast<std::size_t>(b)] = ButtonReading{};
  r.buttons[static_cast<std::size_t>(GamepadButton::LeftTrigger)] = ButtonReading{};
  for (const auto a :
       {GamepadAxis::LeftX, GamepadAxis::LeftY, GamepadAxis::RightX, GamepadAxis::RightY})
    r.axes[static_cast<std::size_t>(a)] = 0.0f;
  return r;
}

// One controller with id "1" at rest. The name can be set so a re-plug is visible in the record.
void connect(FakeGamepadState& pads, const std::string& name = "Pad") {
  pads.controllers = {{"1", name, true}};
  pads.readings["1"] = rest();
}

void press(FakeGamepadState& pads, GamepadButton button, bool down = true) {
  pads.readings["1"].buttons[static_cast<std::size_t>(button)] =
      ButtonReading{down, down ? 1.0f : 0.0f};
}

void tilt(FakeGamepadState& pads, GamepadAxis axis, float value) {
  pads.readings["1"].axes[static_cast<std::size_t>(axis)] = value;
}

// The loop ticks once at rest, the case changes the pad, then the loop ticks again 8 ms later, so
// the second tick sees the change as an edge. Only the repeating directions, the interrupt hold
// and scrolling keep the clock running. A held non-repeating button, the layer trigger, inputs
// inside their thresholds and a disabled engine do not.
TEST(EngineNeedsTime, OnlyRepeatHoldTimingAndScrollingKeepTheClock) {
  struct Case {
    const char* what;
    void (*set)(FakeGamepadState&);
    bool enabled;
    bool expected;
  };
  const Case cases[] = {
      {"at rest", [](FakeGamepadState&) {}, true, false},
      {"south held (no repeat)", [](FakeGamepadState& p) { press(p, GamepadButton::South); }, true,
       false},
      {"layer trigger held",
       [](FakeGamepadState& p) {
         p.readings["1"].buttons[static_cast<std::size_t>(GamepadButton::LeftTrigger)] =
             ButtonReading{true, 1.0f};
       },
       true, false},
      {"D-pad down held (repeats)", [](FakeGamepadState& p) { press(p, GamepadButton::DPadDown); },
       true, true},
      {"left stick pushed (repeats)",
       [](FakeGamepadState& p) { tilt(p, GamepadAxis::LeftY, 0.9f); }, true, true},
      {"left stick inside its threshold",
       [](FakeGamepadState& p) { tilt(p, GamepadAxis::LeftY, 0.3f); }, true, false},
      {"west held (interrupt timing)", [](FakeGamepadState& p) { press(p, GamepadButton::West); },
       true, true},
      {"right stick scrolling", [](FakeGamepadState& p) { tilt(p, GamepadAxis::RightY, 0.5f); },
       true, true},
      {"right stick inside the dead zone",
       [](FakeGamepadState& p) { tilt(p, GamepadAxis::RightY, 0.15f); }, true, false},
      {"D-pad held while disabled", [](FakeGamepadState& p) { press(p, GamepadButton::DPadDown); },
       false, false},
  };
  for (const Case& c : cases) {
    auto pads = std::make_shared<FakeGamepadState>();
    connect(*pads);
    FakeGamepad gamepad(pads);
    EngineShared shared;
    shared.update_settings([&](EngineSettings& s) { s.enabled = c.enabled; });
    ManualClock clock;
    InputSynthesizer synthesizer(fake_input_factory(std::make_shared<FakeInputState>()), clock);
    EngineLoop loop(gamepad, shared, synthesizer, clock);
    loop.tick();
    c.set(*pads);
    clock.advance(8ms);
    loop.tick();
    EXPECT_EQ(loop.needs_time(), c.expected) << c.what;
  }
}

TEST(EngineNeedsTime, AFiredInterruptAndAReleasedDirectionLetTheEngineSleep) {
  auto pads = std::make_shared<FakeGamepadState>();
  connect(*pads);
  FakeGamepad gamepad(pads);
  EngineShared shared;
  ManualClock clock;
  InputSynthesizer synthesizer(fake_input_factory(std::make_shared<FakeInputState>()), clock);
  EngineLoop loop(gamepad, shared, synthesizer, clock);
  loop.tick();
  press(*pads, GamepadButton::West);
  // 50 loops of 8 ms take the hold past 350 ms, so the interrupt fires during them.
  for (int i = 0; i < 50; ++i) {
    clock.advance(8ms);
    loop.tick();
  }
  EXPECT_EQ(shared.copy_state().last_action, "interrupt");
  EXPECT_FALSE(loop.needs_time()) << "the hold has fired; progress stays at 1 without the clock";
  press(*pads, GamepadButton::West, false);
  // A held direction needs the clock again, and releasing it lets the engine sleep.
  press(*pads, GamepadButton::DPadDown);
  clock.advance(8ms);
  loop.tick();
  EXPECT_TRUE(loop.needs_time());
  press(*pads, GamepadButton::DPadDown, false);
  clock.advance(8ms);
  loop.tick();
  EXPECT_FALSE(loop.needs_time());
}

// The real engine thread on the steady clock, against the scripted gamepad.
class EngineThread : public ::testing::Test {
 protected:
  void start() {
    // The jthread's stop token ends the engine, and destroying the jthread requests a stop and
    // joins it.
    engine_ = std::jthread([this](std::stop_token stop) {
      const SteadyClock clock;
      run_mapping_engine_until(gamepad_, shared_, fake_input_factory(input_), clock, stop);
    });
  }
  // Waits until the engine is blocked in an idle wait.
  void settle() {
    ASSERT_TRUE(pads_->wait_until(2s, [](FakeGamepadState& s) {
      // Blocked with no pending input and with the idle limit as its timeout means the engine is
      // timing nothing; a timed wait would use a shorter timeout.
      return s.waiting && !s.input_pending && s.last_wait_timeout == kIdleWaitLimit;
    }));
  }
  std::uint64_t cycles() {
    // Each engine cycle polls events once, so the poll count serves as the cycle count.
    return pads_->inspect([](FakeGamepadState& s) { return s.event_polls; });
  }
  // Waits up to 2 s for the published record to satisfy `done`.
  template <class Pred>
  bool published(Pred done) {
    // 400 tries of 5 ms gives the 2 s limit.
    for (int i = 0; i < 400; ++i) {
      if (done(shared_.copy_state())) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::shared_ptr<FakeGamepadState> pads_ = std::make_shared<FakeGamepadState>();
  FakeGamepad gamepad_{pads_};
  EngineShared shared_;
  std::shared_ptr<FakeInputState> input_ = std::make_shared<FakeInputState>();
  // Declared last so it is destroyed first, which stops and joins the thread before the objects it
  // uses are destroyed.
  std::jthread engine_;
};

TEST_F(EngineThread, IdleItBlocksAndEachSourceWakesItAtOnce) {
  connect(*pads_);
  start();
  ASSERT_TRUE(published([](const ControllerState& s) { return s.connected; }));
  settle();
  const std::uint64_t idle = cycles();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(cycles(), idle) << "an untouched controller runs no cycles";

  // Each wake-up must come long before the idle wait's limit of an hour.
  pads_->change([](FakeGamepadState& s) { press(s, GamepadButton::South); });
  EXPECT_TRUE(published([](const ControllerState& s) { return s.buttons.at("south"); })) << "input";
  settle();

  const std::uint64_t before_settings = cycles();
  shared_.update_settings([](EngineSettings& s) { s.enabled = false; });
  // A settings change carries no pad input, so a rise in the poll count is the only sign that it
  // woke the engine.
  EXPECT_TRUE(pads_->wait_until(2s, [&](FakeGamepadState& s) {
    return s.event_polls > before_settings;
  })) << "settings change";
  settle();

  pads_->change([](FakeGamepadState& s) {
    s.events.push_back({GamepadEvent::Kind::Disconnected, "1"});
    s.controllers.clear();
  });
  EXPECT_TRUE(published([](const ControllerState& s) { return !s.connected; })) << "unplug";
  pads_->change([](FakeGamepadState& s) {
    s.events.push_back({GamepadEvent::Kind::Connected, "1"});
    connect(s, "Second Pad");
  });
  EXPECT_TRUE(published([](const ControllerState& s) { return s.name == "Second Pad"; })) << "plug";
}

TEST_F(EngineThread, AHeldDirectionRunsTheCadenceUntilReleased) {
  connect(*pads_);
  start();
  ASSERT_TRUE(published([](const ControllerState& s) { return s.connected; }));
  settle();
  pads_->change([](FakeGamepadState& s) { press(s, GamepadButton::DPadDown); });
  std::this_thread::sleep_for(600ms);
  pads_->change([](FakeGamepadState& s) { press(s, GamepadButton::DPadDown, false); });
  // Waiting for the release to be published first means the posts are final once the thread is
  // joined.
  ASSERT_TRUE(published([](const ControllerState& s) { return !s.buttons.at("dpad_down"); }));
  settle();
  engine_.request_stop();
  engine_.join();
  int downs = 0;
  for (const FakeInput& p : input_->posted) {
    if (p.kind == FakeInput::Kind::Key && p.key.key == Key::Down &&
        p.direction == KeyDirection::Click)
      ++downs;
  }
  // The press, then a repeat at 400 ms and every 70 ms: the clock ran while it was held.
  EXPECT_GE(downs, 3);
  EXPECT_LE(downs, 6);
}

TEST_F(EngineThread, AFloodOfInputRunsNoFasterThanTheCadence) {
  connect(*pads_);
  start();
  ASSERT_TRUE(published([](const ControllerState& s) { return s.connected; }));
  settle();
  const std::uint64_t before = cycles();
  const auto begin = std::chrono::steady_clock::now();
  float x = 0.0f;
  // A change every 200 µs for 400 ms comes far faster than the cadence.
  while (std::chrono::steady_clock::now() - begin < 400ms) {
    x = x > 0.5f ? 0.0f : x + 0.01f;  // a noisy right stick: published, never mapped
    pads_->change([x](FakeGamepadState& s) { tilt(s, GamepadAxis::RightX, x); });
    std::this_thread::sleep_for(200us);
  }
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  const std::uint64_t ran = cycles() - before;
  // E.g. 400 ms elapsed gives 50 cadence cycles, so the run must stay within 52 cycles and reach
  // at least 16.
  const auto at_cadence = static_cast<std::uint64_t>(elapsed / kLoopPause);
  EXPECT_LE(ran, at_cadence + 2) << "125 Hz at most";
  EXPECT_GE(ran, at_cadence / 3) << "the input is still taken";
}

TEST_F(EngineThread, AStopRequestEndsAnIdleWaitOrAPauseAtOnce) {
  for (const bool idle : {true, false}) {
    // Fresh pad state, gamepad, shared state and thread for each mode, so the two runs do not
    // affect each other.
    pads_ = std::make_shared<FakeGamepadState>();
    connect(*pads_);
    if (!idle) press(*pads_, GamepadButton::West);  // timing: the engine pauses, never waits
    FakeGamepad gamepad(pads_);
    EngineShared shared;
    std::jthread engine([&](std::stop_token stop) {
      const SteadyClock clock;
      run_mapping_engine_until(gamepad, shared, fake_input_factory(input_), clock, stop);
    });
    // Idle: blocked in the wait; timing: a few cycles into the hold.
    ASSERT_TRUE(pads_->wait_until(
        2s, [idle](FakeGamepadState& s) { return idle ? s.waiting : s.event_polls > 2; }));
    // Stopping runs on another thread so the test can bound the stop time at 1 s with wait_for.
    auto stopped = std::async(std::launch::async, [&] {
      engine.request_stop();
      engine.join();
    });
    EXPECT_EQ(stopped.wait_for(1s), std::future_status::ready) << (idle ? "idle" : "timing");
    stopped.wait();
  }
}

}  // namespace
}  // namespace thumbdeck
