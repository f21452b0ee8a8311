// The real engine end to end: an SDL virtual controller feeds the engine loop on its own
// thread with the monotonic clock and a real XTest device; a listener window on a private
// Xvfb records what arrives. Timing checks allow for scheduling slack: they pin the schedule
// (press, 400 ms, then 70 ms; 350 ms hold; one line per four loops), not speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_loop.h"
#include "engine/engine_shared.h"
#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/xtest_input.h"
#include "support/xvfb.h"
#include "x11_listener.h"

// Xlib last: its macros (None, Status, Bool) collide with C++ names.
#include <X11/X.h>
#include <X11/keysym.h>
#undef Status

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using testing::X11Listener;
using testing::XInputEvent;
using Kind = XInputEvent::Kind;
using SteadyTime = std::chrono::steady_clock::time_point;

// Converts the span between two steady-clock readings to fractional milliseconds, so a gap of 400
// ms and 3 µs reads 400.003 rather than being truncated.
double ms_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Each test gets a fresh private Xvfb, listener window, virtual controller and gamepad. The test
// starts the engine thread itself through start(), so it can pick the profile and the input
// factory first.
class EngineOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // DISPLAY points at the private server before any device is opened, so the engine's XTest
    // device reaches the same server the listener watches; the unavailable-input test undoes this
    // on purpose.
    ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    listener_ = std::make_unique<X11Listener>(xvfb_.display());
    ASSERT_TRUE(listener_->ok());
    auto controller = VirtualController::attach();
    ASSERT_TRUE(controller) << controller.error();
    // Tests change buttons and axes through controller_ while the engine reads gamepad_; every
    // test's input reaches the engine through this pair.
    controller_ = std::move(controller).value();
    auto gamepad = open_sdl_gamepad();
    ASSERT_TRUE(gamepad) << gamepad.error();
    gamepad_ = std::move(gamepad).value();
  }

  void TearDown() override {
    // The thread is joinable only if start() ran. Stopping and joining here ends the engine loop
    // while gamepad_ and shared_, which it references, still exist.
    if (engine_.joinable()) {
      engine_.request_stop();
      engine_.join();
    }
  }

  // Starts the engine thread with `settings` and waits until it publishes the controller.
  void start(const EngineSettings& settings, InputDeviceFactory open_input = open_xtest_input) {
    // The settings are replaced whole before the thread starts, so the loop's first pass already
    // sees the chosen profile and adapter mode.
    shared_.update_settings([&](EngineSettings& s) { s = settings; });
    // The factory is moved into the thread and the clock is built on it; run_mapping_engine_until
    // returns once TearDown requests a stop through the token.
    engine_ = std::jthread([this, open_input = std::move(open_input)](std::stop_token stop) {
      const SteadyClock clock;
      run_mapping_engine_until(*gamepad_, shared_, open_input, clock, stop);
    });
    // Polls up to 500 times at 2 ms, about one second, for the engine to publish the controller as
    // connected; the assertion after the loop fails the test if it never does.
    for (int i = 0; i < 500 && !shared_.copy_state().connected; ++i)
      std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(shared_.copy_state().connected);
  }

  SteadyTime press(const std::string& button) {
    controller_->set_button(button, true);
    // The time is read just after the button changes, so delays measured from it include the time
    // the engine takes to notice the press.
    return std::chrono::steady_clock::now();
  }
  void release(const std::string& button) { controller_->set_button(button, false); }
  // Taps `button` for 100 ms with the left trigger held (the command layer), then lets the
  // listener see every event.
  void tap_on_command_layer(const std::string& button) {
    controller_->set_axis("left_trigger", 1.0);
    // The 50 ms pause lets the engine see the trigger held before the button goes down, so the
    // press is read on the command layer; the trigger is let go only after the button.
    std::this_thread::sleep_for(50ms);
    press(button);
    std::this_thread::sleep_for(100ms);
    release(button);
    controller_->set_axis("left_trigger", 0.0);
    listener_->settle();
  }

  // Collects, in arrival order, the times of key-down events whose unshifted keysym matches;
  // key-ups are ignored.
  std::vector<SteadyTime> key_presses(unsigned long keysym) const {
    std::vector<SteadyTime> times;
    for (const XInputEvent& e : listener_->events()) {
      if (e.is_key(keysym, Kind::KeyDown)) times.push_back(e.at);
    }
    return times;
  }

  // A copy of the action log, so a test can index it while the engine keeps running.
  std::vector<ActionEvent> action_events() const { return shared_.copy_state().action_events; }

  // Sets the adapter mode only for the chosen profile; every other field keeps the defaults of
  // EngineSettings.
  static EngineSettings profile(Profile p, AdapterMode mode = AdapterMode::Native) {
    EngineSettings settings;
    settings.active_profile = p;
    settings.adapter_modes[p] = mode;
    return settings;
  }

  testing::PrivateXvfb xvfb_;
  std::unique_ptr<X11Listener> listener_;
  std::unique_ptr<VirtualController> controller_;
  std::unique_ptr<GamepadContext> gamepad_;
  EngineShared shared_;
  std::jthread engine_;
};

TEST_F(EngineOnX, SouthInClaudePostsOneReturn) {
  start(profile(Profile::Claude));
  press("south");
  // The one-second hold is longer than any repeat delay, so the single Return shows that south
  // does not repeat.
  std::this_thread::sleep_for(1s);
  release("south");
  listener_->settle();
  EXPECT_EQ(listener_->key_trace(), (std::vector<std::string>{"+Return", "-Return"}));
  const auto events = action_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].semantic_action, "submit");
  EXPECT_TRUE(events[0].available);
}

TEST_F(EngineOnX, HeldDpadDownRepeatsAfter400msThenEvery70ms) {
  start(profile(Profile::Claude));
  const SteadyTime pressed = press("dpad_down");
  std::this_thread::sleep_for(1s);
  release("dpad_down");
  listener_->settle();
  const std::vector<SteadyTime> downs = key_presses(XK_Down);
  // A first Down at 0 ms, a second at 400 ms and then one every 70 ms give downs at 0, 400, 470,
  // …, 960 in one second, ten in all; the bounds of 8 and 11 leave room for scheduling.
  ASSERT_GE(downs.size(), 8u);
  EXPECT_LE(downs.size(), 11u) << "press, 400 ms, then every 70 ms within one second";
  EXPECT_LT(ms_between(pressed, downs[0]), 40.0) << "the first Down comes with the press";
  EXPECT_NEAR(ms_between(downs[0], downs[1]), 400.0, 40.0);
  for (std::size_t i = 2; i < downs.size(); ++i) {
    // Each later gap must fall between 50 and 100 ms: the 70 ms period stretched by the loop's
    // tick.
    EXPECT_NEAR(ms_between(downs[i - 1], downs[i]), 75.0, 25.0) << "repeat " << i;
  }
  const auto events = action_events();
  ASSERT_EQ(events.size(), 1u) << "repeats that succeed are not recorded";
  EXPECT_EQ(events[0].semantic_action, "cursor_down");
}

TEST_F(EngineOnX, HeldWestInterruptsOnceAfter350ms) {
  start(profile(Profile::Claude));
  const SteadyTime pressed = press("west");
  std::this_thread::sleep_for(1s);
  release("west");
  listener_->settle();
  // Even a whole second of hold yields exactly one Ctrl+C chord, with nothing posted again on
  // release.
  EXPECT_EQ(listener_->key_trace(),
            (std::vector<std::string>{"+Control_L", "+c", "-c", "-Control_L"}));
  const std::vector<SteadyTime> c = key_presses(XK_c);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_NEAR(ms_between(pressed, c[0]), 370.0, 30.0)
      << "350 ms of hold, seen within a loop or two";
  const auto events = action_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].semantic_action, "interrupt");
  EXPECT_EQ(events[0].layer, "base");
}

TEST_F(EngineOnX, CommandLayerNorthInOptimizedClaudeIsAltShiftM) {
  start(profile(Profile::Claude, AdapterMode::Optimized));
  tap_on_command_layer("north");
  EXPECT_EQ(listener_->key_trace(),
            (std::vector<std::string>{"+Alt_L", "+Shift_L", "+m", "-m", "-Shift_L", "-Alt_L"}));
  const auto events = listener_->events();
  const auto m = std::find_if(events.begin(), events.end(),
                              [](const XInputEvent& e) { return e.is_key(XK_m, Kind::KeyDown); });
  ASSERT_NE(m, events.end());
  // Only the four usual modifier bits are compared, so lock bits do not affect the check; Mod1 is
  // Alt here.
  EXPECT_EQ(m->state & (ShiftMask | Mod1Mask | ControlMask | Mod4Mask), ShiftMask | Mod1Mask);
  ASSERT_EQ(action_events().size(), 1u);
  EXPECT_EQ(action_events()[0].semantic_action, "permission_mode");
  EXPECT_EQ(action_events()[0].adapter_mode, AdapterMode::Optimized);
}

TEST_F(EngineOnX, OptimizedGeminiNewlineArrivesAsF13) {
  start(profile(Profile::Gemini, AdapterMode::Optimized));
  tap_on_command_layer("south");
  // Newline in optimized Gemini must arrive as a bare F13, with no modifier presses around it.
  EXPECT_EQ(listener_->key_trace(), (std::vector<std::string>{"+F13", "-F13"}));
  ASSERT_EQ(action_events().size(), 1u);
  EXPECT_EQ(action_events()[0].semantic_action, "newline");
}

TEST_F(EngineOnX, RightStickScrollsOneLineEveryFourLoops) {
  start(profile(Profile::Claude));
  // Gathers the press times of one pointer button; X reports wheel up as button 4 and wheel down
  // as button 5.
  const auto wheel = [&](unsigned button) {
    std::vector<SteadyTime> times;
    for (const XInputEvent& e : listener_->events()) {
      if (e.kind == Kind::ButtonDown && e.button == button) times.push_back(e.at);
    }
    return times;
  };
  controller_->set_axis("right_y", 1.0);  // pushed up: toward the top of the content
  std::this_thread::sleep_for(600ms);
  controller_->set_axis("right_y", 0.0);
  listener_->settle();
  const std::vector<SteadyTime> up = wheel(4);
  EXPECT_TRUE(wheel(5).empty());
  ASSERT_GE(up.size(), 10u);
  // 600 ms at about 34 ms per line gives about 17 lines; the lower bound of 10 allows for a slow
  // start.
  EXPECT_LE(up.size(), 19u) << "600 ms at one line per four loops of a little over 8 ms";
  std::vector<double> gaps;
  for (std::size_t i = 1; i < up.size(); ++i) gaps.push_back(ms_between(up[i - 1], up[i]));
  std::sort(gaps.begin(), gaps.end());
  // The median of the sorted gaps is checked, so one line delayed by scheduling cannot fail the
  // test.
  EXPECT_NEAR(gaps[gaps.size() / 2], 34.0, 8.0) << "median gap: four loops";

  // Cleared before the direction is reversed, so the second half counts only its own wheel
  // presses.
  listener_->clear();
  controller_->set_axis("right_y", -1.0);
  std::this_thread::sleep_for(200ms);
  controller_->set_axis("right_y", 0.15);  // inside the dead zone: nothing
  listener_->settle();
  EXPECT_TRUE(wheel(4).empty());
  EXPECT_GE(wheel(5).size(), 3u);
  // Counted after settling, so the later recount can show that nothing more arrives while the
  // stick rests at 0.15.
  const std::size_t after_dead_zone = wheel(5).size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(wheel(5).size(), after_dead_zone);
}

TEST_F(EngineOnX, UnavailableInputIsRecordedAndRetriedEveryTwoSeconds) {
  std::atomic<int> attempts{0};
  unsetenv("DISPLAY");  // the engine's device cannot open; the listener has its own display
  // The factory counts each attempt and still opens the real device, which fails because DISPLAY
  // is unset.
  start(profile(Profile::Claude), [&attempts] {
    ++attempts;
    return open_xtest_input();
  });
  for (int i = 0; i < 9; ++i) {  // a press every 300 ms for 2.7 s
    press("south");
    std::this_thread::sleep_for(150ms);
    release("south");
    std::this_thread::sleep_for(150ms);
  }
  const auto events = action_events();
  // Every one of the nine presses is logged as an action even though no key could be posted.
  ASSERT_EQ(events.size(), 9u);
  for (const ActionEvent& e : events) {
    EXPECT_FALSE(e.available);
    ASSERT_TRUE(e.unavailable_reason);
    EXPECT_TRUE(e.unavailable_reason->starts_with("Keyboard input is unavailable"))
        << *e.unavailable_reason;
  }
  EXPECT_EQ(*events[0].unavailable_reason, "Keyboard input is unavailable: DISPLAY is not set");
  // Only the first failure carries the device's own reason; presses made while waiting for the
  // retry get the generic message and trigger no new attempt.
  EXPECT_EQ(*events[1].unavailable_reason, "Keyboard input is unavailable. Retrying shortly.");
  EXPECT_EQ(attempts.load(), 2) << "one attempt at the first press, one after two seconds";
  listener_->settle();
  // The listener saw nothing, because every attempt to open input failed.
  EXPECT_TRUE(listener_->key_trace().empty());
}

}  // namespace
}  // namespace thumbdeck
