// Scripted timelines through the real engine loop: a fake controller, a manual clock stepped
// in 8 ms loops, and a recording input device. Each test reads back the posted keys with
// their times, the action events and the published record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_loop.h"
#include "manual_clock.h"
#include "platform/fake/fake_gamepad.h"
#include "platform/fake/fake_input_device.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

// One controller "1", a recording input device, the synthesizer and the engine loop, all sharing
// one manual clock. The members are declared so that each is built after the objects it takes
// (clock and pad state before the gamepad, input state before the synthesizer, all before the
// loop), so reordering them breaks construction.
class EngineTimeline : public ::testing::Test {
 protected:
  // Sets every button to released and every axis to 0, so the controller starts fully at rest and
  // the first change is a real edge.
  EngineTimeline() {
    pads_->controllers = {{"1", "Test Pad", true}};
    GamepadReading& r = reading();
    r.id = "1";
    for (auto& b : r.buttons) b = ButtonReading{false, 0.0f};
    for (auto& a : r.axes) a = 0.0f;
  }

  // operator[] creates the reading for "1" the first time it is used.
  GamepadReading& reading() { return pads_->readings["1"]; }
  void set(GamepadButton b, bool down) {
    // The analog value follows the pressed flag, so triggers and buttons read 1.0 or 0.0.
    reading().buttons[static_cast<std::size_t>(b)] = ButtonReading{down, down ? 1.0f : 0.0f};
  }
  void set(GamepadAxis a, float value) { reading().axes[static_cast<std::size_t>(a)] = value; }
  // The command layer is held through the left Z axis. A later test shows 0.5 stays below the
  // default threshold, so 1.0 and 0.0 are clear press and release values.
  void layer(bool held) { set(GamepadAxis::LeftZ, held ? 1.0f : 0.0f); }
  void settings(const std::function<void(EngineSettings&)>& change) {
    // The change goes into the shared settings; the loop sees it on its next tick.
    shared_.update_settings(change);
  }

  // Runs 8 ms loops for `duration`: one loop at the current time, then the clock moves on.
  void run(ms duration) {
    // The stamp is set before the tick, so every post carries the time of the loop that made it.
    // Loops run at the current time before the clock moves, so run(100ms) makes 13 loops, at 0 to
    // 96 ms, and leaves the clock at 104 ms.
    for (ms spent{0}; spent < duration; spent += kLoopPause) {
      input_->stamp = clock_.elapsed_ms();
      loop_.tick();
      clock_.advance(kLoopPause);
    }
  }
  // Keeps the maximum hold progress seen while running.
  double run_tracking_progress(ms duration) {
    double max_progress = 0.0;
    for (ms spent{0}; spent < duration; spent += kLoopPause) {
      run(kLoopPause);
      // Progress is sampled after every single loop so the peak is not missed.
      max_progress = std::max(max_progress, state().interrupt_hold_progress);
    }
    return max_progress;
  }
  // One loop pressed and one loop released: 16 ms per tap.
  void tap(GamepadButton b) {
    set(b, true);
    run(kLoopPause);
    set(b, false);
    run(kLoopPause);
  }

  // An inactive loop clears the fractional scroll lines.
  void drop_scroll_remainder() {
    // The disabling loop needs a real tick, so at least one loop runs before enabling again.
    settings([](EngineSettings& s) { s.enabled = false; });
    run(kLoopPause);
    settings([](EngineSettings& s) { s.enabled = true; });
  }

  ControllerState state() const { return shared_.copy_state(); }

  // Posted key operations as "+Control" (press), "-Control" (release), "c" (click).
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const FakeInput& p : input_->posted) {
      if (p.kind != FakeInput::Kind::Key) continue;
      const std::string name = key_name(p.key);
      // A click has no sign prefix, so a character click reads as the bare key name, e.g. "c".
      out.push_back(p.direction == KeyDirection::Press     ? "+" + name
                    : p.direction == KeyDirection::Release ? "-" + name
                                                           : name);
    }
    return out;
  }
  // The times of the posted clicks of one key.
  std::vector<std::int64_t> click_times(Key key) const {
    std::vector<std::int64_t> out;
    for (const FakeInput& p : input_->posted) {
      if (p.kind == FakeInput::Kind::Key && p.key.key == key &&
          p.direction == KeyDirection::Click) {
        out.push_back(p.stamp);
      }
    }
    return out;
  }
  std::vector<int> scrolls() const {
    std::vector<int> out;
    for (const FakeInput& p : input_->posted) {
      if (p.kind == FakeInput::Kind::Scroll) out.push_back(p.lines);
    }
    return out;
  }

  ManualClock clock_;
  std::shared_ptr<FakeGamepadState> pads_ = std::make_shared<FakeGamepadState>();
  FakeGamepad gamepad_{pads_};
  EngineShared shared_;
  std::shared_ptr<FakeInputState> input_ = std::make_shared<FakeInputState>();
  InputSynthesizer synthesizer_{fake_input_factory(input_), clock_};
  EngineLoop loop_{gamepad_, shared_, synthesizer_, clock_};
};

using V = std::vector<std::string>;
using T = std::vector<std::int64_t>;

TEST_F(EngineTimeline, SouthHeldInClaudePostsOneReturnAndOneEvent) {
  set(GamepadButton::South, true);
  // One loop runs at every 8 ms through 992 ms with south held, yet it yields one Return and one
  // event. The event defaults show the claude profile, native mode and the base layer.
  run(1000ms);
  set(GamepadButton::South, false);
  run(100ms);
  EXPECT_EQ(keys(), V{"Return"});
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 1u);
  EXPECT_EQ(s.action_events[0],
            (ActionEvent{1, "submit", true, std::nullopt, "claude", AdapterMode::Native, "base"}));
  EXPECT_EQ(s.action_sequence, 1u);
  EXPECT_EQ(s.last_action, "submit");
  EXPECT_TRUE(s.last_action_available);
  EXPECT_EQ(s.last_action_unavailable_reason, std::nullopt);
  // Exactly one creation attempt shows the device was opened once, on the first post.
  EXPECT_EQ(input_->creation_attempts, 1);
}

TEST_F(EngineTimeline, DpadDownRepeatsAt400ThenEvery70WithOneEvent) {
  set(GamepadButton::DPadDown, true);
  run(1000ms);
  set(GamepadButton::DPadDown, false);
  run(200ms);
  // Each repeat is due 70 ms after the loop that posted the previous one.
  EXPECT_EQ(click_times(Key::Down), (T{0, 400, 472, 544, 616, 688, 760, 832, 904, 976}));
  EXPECT_EQ(state().action_events.size(), 1u);
}

// Only the eight directions repeat; every other input posts once per press.
TEST_F(EngineTimeline, OnlyDirectionsRepeat) {
  struct Case {
    const char* label;
    std::function<void(bool)> hold;
    Key key;
    std::size_t posts;
  };
  // Ten posts equals the D-pad timeline: a press at 0 plus repeats from 400 to 976. The shoulders
  // post Up and Down but still only once, so repetition follows the input, not the key. The same
  // fixture and loop serve every case; the 100 ms release lets the engine see each release before
  // the next press.
  const Case cases[] = {
      {"south", [&](bool d) { set(GamepadButton::South, d); }, Key::Return, 1},
      {"east", [&](bool d) { set(GamepadButton::East, d); }, Key::Backspace, 1},
      {"north", [&](bool d) { set(GamepadButton::North, d); }, Key::Tab, 1},
      {"left shoulder", [&](bool d) { set(GamepadButton::LeftShoulder, d); }, Key::Up, 1},
      {"right shoulder", [&](bool d) { set(GamepadButton::RightShoulder, d); }, Key::Down, 1},
      {"dpad up", [&](bool d) { set(GamepadButton::DPadUp, d); }, Key::Up, 10},
      {"dpad left", [&](bool d) { set(GamepadButton::DPadLeft, d); }, Key::Left, 10},
      {"dpad right", [&](bool d) { set(GamepadButton::DPadRight, d); }, Key::Right, 10},
      {"mode as dpad down", [&](bool d) { set(GamepadButton::Mode, d); }, Key::Down, 10},
      {"stick up", [&](bool d) { set(GamepadAxis::LeftY, d ? 1.0f : 0.0f); }, Key::PageUp, 10},
      {"stick down", [&](bool d) { set(GamepadAxis::LeftY, d ? -1.0f : 0.0f); }, Key::PageDown, 10},
      {"stick left", [&](bool d) { set(GamepadAxis::LeftX, d ? -1.0f : 0.0f); }, Key::Home, 10},
      {"stick right", [&](bool d) { set(GamepadAxis::LeftX, d ? 1.0f : 0.0f); }, Key::End, 10},
  };
  for (const Case& c : cases) {
    input_->posted.clear();
    c.hold(true);
    run(1000ms);
    c.hold(false);
    run(100ms);
    EXPECT_EQ(click_times(c.key).size(), c.posts) << c.label;
    EXPECT_EQ(keys().size(), c.posts) << c.label;
  }
}

TEST_F(EngineTimeline, WestTapPostsNothingAndProgressReturnsToZero) {
  set(GamepadButton::West, true);
  const double peak = run_tracking_progress(200ms);
  set(GamepadButton::West, false);
  run(500ms);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(state().action_events.empty());
  // Progress is elapsed hold time over 350 ms. Releasing before 350 ms posts nothing and resets
  // progress to 0.
  EXPECT_NEAR(peak, 192.0 / 350.0, 1e-9);  // the last loop with west down ran at 192 ms
  EXPECT_EQ(state().interrupt_hold_progress, 0.0);
}

TEST_F(EngineTimeline, WestHeldFiresTheInterruptOnceAfter350Ms) {
  set(GamepadButton::West, true);
  // Loops at 0 through 344 ms leave progress at 344/350 with nothing posted. The next loop, at 352
  // ms, is the first at or past 350 ms and fires the Ctrl+c.
  run(344ms + kLoopPause);  // loops at 0..344 ms
  EXPECT_TRUE(keys().empty());
  EXPECT_NEAR(state().interrupt_hold_progress, 344.0 / 350.0, 1e-9);
  // The clock is at 352 ms here, so this runs the hold to 1000 ms. Progress stays at 1.0 while
  // west is held and the interrupt does not fire again.
  run(1000ms - 352ms);
  EXPECT_EQ(keys(), (V{"+Control", "c", "-Control"}));
  EXPECT_EQ(click_times(Key::Character), T{352});
  EXPECT_EQ(state().interrupt_hold_progress, 1.0);
  set(GamepadButton::West, false);
  run(kLoopPause);
  EXPECT_EQ(state().interrupt_hold_progress, 0.0);
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 1u);
  EXPECT_EQ(s.action_events[0], (ActionEvent{1, "interrupt", true, std::nullopt, "claude",
                                             AdapterMode::Native, "base"}));
  // The next hold fires again.
  set(GamepadButton::West, true);
  run(400ms);
  EXPECT_EQ(click_times(Key::Character).size(), 2u);
}

TEST_F(EngineTimeline, GeminiInterruptIsEscape) {
  settings([](EngineSettings& s) { s.active_profile = Profile::Gemini; });
  set(GamepadButton::West, true);
  run(400ms);
  EXPECT_EQ(keys(), V{"Escape"});
}

// A west press made while the layer is held belongs to the command layer as safe_recovery, which
// has no binding in claude native. Releasing the layer while west stays down does not turn it into
// an interrupt hold; only a fresh press in the base layer does.
TEST_F(EngineTimeline, WestTakenByTheCommandLayerNeverInterrupts) {
  layer(true);
  run(16ms);
  set(GamepadButton::West, true);
  run(100ms);
  layer(false);  // let go of the layer first, west still held
  run(1000ms);
  EXPECT_TRUE(keys().empty());
  ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 1u);
  EXPECT_EQ(s.action_events[0],
            (ActionEvent{1, "safe_recovery", false, "No safe direct recovery binding", "claude",
                         AdapterMode::Native, "command"}));
  EXPECT_EQ(s.interrupt_hold_progress, 0.0);
  // Released and held again in the base layer: the hold works again.
  set(GamepadButton::West, false);
  run(16ms);
  set(GamepadButton::West, true);
  run(400ms);
  EXPECT_EQ(keys(), (V{"+Control", "c", "-Control"}));
}

// Pressing the layer mid-hold drops progress to 0 with no event. Releasing the layer with west
// still down does not restart the hold.
TEST_F(EngineTimeline, LayerPressedDuringAHoldCancelsItWithoutSafeRecovery) {
  set(GamepadButton::West, true);
  run(200ms);
  layer(true);
  run(500ms);
  EXPECT_EQ(state().interrupt_hold_progress, 0.0);
  layer(false);
  run(1000ms);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(state().action_events.empty());
}

// In zsh, safe recovery posts Ctrl+a then Ctrl+k.
TEST_F(EngineTimeline, SafeRecoveryInZshPostsTheSequence) {
  settings([](EngineSettings& s) {
    s.active_profile = Profile::Terminal;
    s.terminal_variant = TerminalVariant::Zsh;
  });
  layer(true);
  run(16ms);
  tap(GamepadButton::West);
  EXPECT_EQ(keys(), (V{"+Control", "a", "-Control", "+Control", "k", "-Control"}));
}

TEST_F(EngineTimeline, LayerAloneAndEngineHandledAction) {
  layer(true);
  run(100ms);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(state().action_events.empty());
  EXPECT_TRUE(state().layer_active);
  // Start in the command layer is handled by the engine itself: it logs profile_picker, posts no
  // keys, and never opens the device, because the device is only created when something is posted.
  tap(GamepadButton::Start);
  EXPECT_TRUE(keys().empty());
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 1u);
  EXPECT_EQ(s.action_events[0], (ActionEvent{1, "profile_picker", true, std::nullopt, "claude",
                                             AdapterMode::Native, "command"}));
  EXPECT_EQ(input_->creation_attempts, 0);  // nothing was posted, so no device yet
}

TEST_F(EngineTimeline, OptimizedBindings) {
  // The layer is never released in this test, so every tap below is a command-layer tap.
  settings([](EngineSettings& s) { s.adapter_modes[Profile::Claude] = AdapterMode::Optimized; });
  layer(true);
  run(16ms);
  tap(GamepadButton::North);
  EXPECT_EQ(keys(), (V{"+Option", "+Shift", "m", "-Shift", "-Option"}));
  EXPECT_EQ(state().action_events.back(),
            (ActionEvent{1, "permission_mode", true, std::nullopt, "claude", AdapterMode::Optimized,
                         "command"}));

  input_->posted.clear();
  settings([](EngineSettings& s) {
    s.active_profile = Profile::Gemini;
    s.adapter_modes[Profile::Gemini] = AdapterMode::Optimized;
  });
  run(16ms);
  tap(GamepadButton::South);
  EXPECT_EQ(keys(), V{"F13"});
  EXPECT_EQ(state().action_events.back().adapter_mode, AdapterMode::Optimized);
  EXPECT_EQ(state().action_events.back().profile, "gemini");

  // Back to native: the next edge uses the native binding.
  input_->posted.clear();
  // No loop runs between this change and the tap, so the tap's first loop already picks up the
  // native mode.
  settings([](EngineSettings& s) { s.adapter_modes[Profile::Gemini] = AdapterMode::Native; });
  tap(GamepadButton::South);
  EXPECT_EQ(keys(), (V{"+Control", "j", "-Control"}));
}

// While disabled, raw readings are still published, but the layer is off, hold progress stays 0
// and nothing is posted.
TEST_F(EngineTimeline, DisabledEngineKeepsPublishingButActsOnNothing) {
  settings([](EngineSettings& s) { s.enabled = false; });
  set(GamepadButton::South, true);
  set(GamepadButton::West, true);
  layer(true);
  set(GamepadAxis::RightY, 1.0f);
  run(500ms);
  ControllerState s = state();
  EXPECT_TRUE(s.connected);
  EXPECT_TRUE(s.buttons.at("south"));
  EXPECT_EQ(s.axes.at("right_y"), 1.0);
  EXPECT_FALSE(s.layer_active);
  EXPECT_EQ(s.interrupt_hold_progress, 0.0);
  EXPECT_TRUE(input_->posted.empty());

  // Enabled again with everything still held: no press for south, but the west hold starts.
  set(GamepadAxis::RightY, 0.0f);
  layer(false);
  settings([](EngineSettings& s) { s.enabled = true; });
  // The last disabled loop leaves the clock at 504 ms, so the hold starts there and loops to 848
  // ms stay under 350 ms. The loop at 856 ms is 352 ms after 504 and fires. South was held
  // throughout, so it gets no press edge and the only event is the interrupt.
  run(344ms + kLoopPause);
  EXPECT_TRUE(keys().empty());
  run(16ms);
  EXPECT_EQ(keys(), (V{"+Control", "c", "-Control"}));
  EXPECT_EQ(state().action_events.size(), 1u);
}

TEST_F(EngineTimeline, NoControllerMeansInactive) {
  run(16ms);
  set(GamepadButton::DPadDown, true);
  run(100ms);
  pads_->controllers.clear();
  // The disconnect is both removed from the controller list and queued as an event.
  pads_->events.push_back({GamepadEvent::Kind::Disconnected, "1"});
  testing::internal::CaptureStdout();
  run(1000ms);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "🎮 Controller disconnected: 1\n");
  // The press posts at 16 ms. 100 ms is too short for the 400 ms repeat, and nothing repeats after
  // the disconnect.
  EXPECT_EQ(click_times(Key::Down), T{16});
  const ControllerState s = state();
  EXPECT_FALSE(s.connected);
  EXPECT_EQ(s.name, "No controller");
  EXPECT_TRUE(s.buttons.empty());
  EXPECT_EQ(s.last_action, "cursor_down");  // the action fields outlive the controller
}

// Changing profile mid-hold stops the repeats; the direction acts again only after a release and a
// new press, and that event carries the new profile.
TEST_F(EngineTimeline, ProfileChangeStopsRepeatsUntilPressedAgain) {
  set(GamepadButton::DPadDown, true);
  run(600ms);
  const std::size_t before = click_times(Key::Down).size();
  settings([](EngineSettings& s) { s.active_profile = Profile::Codex; });
  run(1000ms);
  EXPECT_EQ(click_times(Key::Down).size(), before);
  set(GamepadButton::DPadDown, false);
  run(16ms);
  set(GamepadButton::DPadDown, true);
  run(16ms);
  EXPECT_EQ(click_times(Key::Down).size(), before + 1);
  EXPECT_EQ(state().action_events.back().profile, "codex");
}

TEST_F(EngineTimeline, ProfileChangeRestartsTheInterruptHold) {
  set(GamepadButton::West, true);
  run(200ms);
  settings([](EngineSettings& s) { s.active_profile = Profile::Gemini; });
  run(304ms);  // 200 + 304 ms of holding, but only 296 since the change
  EXPECT_TRUE(keys().empty());
  run(64ms);
  // The hold restarted at the 200 ms loop, so it fires within these 64 ms, once 350 ms have passed
  // since the change.
  EXPECT_EQ(keys(), V{"Escape"});
}

TEST_F(EngineTimeline, RightStickScrolls) {
  struct Case {
    float y;
    std::size_t loops;
    std::vector<int> lines;
  };
  // 0.15 lies inside the default 15% dead zone, so it does not scroll. The sign flips: a positive
  // Y scrolls -1 lines and a negative Y scrolls +1.
  const Case cases[] = {
      {0.15f, 40, {}},
      {1.0f, 16, {-1, -1, -1, -1}},  // stick up scrolls toward the top: one line every 4 loops
      {-1.0f, 8, {1, 1}},
      {0.6f, 40, {-1, -1}},  // a quarter of full speed: one line every 16 loops or so
  };
  for (const Case& c : cases) {
    input_->posted.clear();
    set(GamepadAxis::RightY, c.y);
    run(kLoopPause * c.loops);
    set(GamepadAxis::RightY, 0.0f);
    EXPECT_EQ(scrolls(), c.lines) << c.y;
    // Clears the leftover fractional lines so they do not carry into the next case.
    drop_scroll_remainder();
  }
  // Every fourth loop exactly, at full deflection.
  input_->posted.clear();
  set(GamepadAxis::RightY, 1.0f);
  const std::int64_t start = clock_.elapsed_ms();
  run(kLoopPause * 12);
  std::vector<std::int64_t> at;
  for (const FakeInput& p : input_->posted) at.push_back(p.stamp - start);
  // Stamps are relative to the first loop: the fourth loop (index 3) posts at 24 ms, and later
  // posts come every four loops, 32 ms apart.
  EXPECT_EQ(at, (T{24, 56, 88}));
}

TEST_F(EngineTimeline, ScrollFailuresAreLoggedAndTheLinesDropped) {
  input_->scroll_error = "failed creating event to scroll";
  set(GamepadAxis::RightY, -1.0f);
  testing::internal::CaptureStderr();
  // Eight full-deflection loops make two scrolls. Each failure is logged once and its line is not
  // retried.
  run(kLoopPause * 8);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "🖱️ Controller scrolling failed: failed creating event to scroll\n"
            "🖱️ Controller scrolling failed: failed creating event to scroll\n");
}

TEST_F(EngineTimeline, LogKeepsTheLast32Events) {
  // Forty taps log forty events, but only the last 32 are kept (sequences 9 to 40); the sequence
  // counter still counts all 40.
  for (int i = 0; i < 40; ++i) tap(GamepadButton::East);
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 32u);
  EXPECT_EQ(s.action_events.front().sequence, 9u);
  EXPECT_EQ(s.action_events.back().sequence, 40u);
  EXPECT_EQ(s.action_sequence, 40u);
}

TEST_F(EngineTimeline, UnavailableInputFacilityIsThrottled) {
  input_->creation_error = "cannot open display";
  // A press every 104 ms for 5 s.
  for (int i = 0; i < 48; ++i) {
    tap(GamepadButton::South);
    run(88ms);
  }
  const ControllerState s = state();
  EXPECT_EQ(s.action_sequence, 48u);
  for (const ActionEvent& e : s.action_events) {
    EXPECT_FALSE(e.available);
    ASSERT_TRUE(e.unavailable_reason);
    EXPECT_EQ(e.unavailable_reason->rfind("Keyboard input is unavailable", 0), 0u);
  }
  // Attempts at 0 ms, then at the first press more than 2 s later each time.
  EXPECT_EQ(input_->creation_attempts, 3);
  const std::string first = "Keyboard input is unavailable: cannot open display";
  const std::string later = "Keyboard input is unavailable. Retrying shortly.";
  EXPECT_EQ(s.last_action_unavailable_reason, later);
  EXPECT_FALSE(s.last_action_available);

  // The facility comes back: the next attempt after the throttle succeeds and posts.
  input_->creation_error.reset();
  // The loop stops at the first posted key, so it ends after the one attempt that succeeds.
  for (int i = 0; i < 30 && keys().empty(); ++i) {
    tap(GamepadButton::South);
    run(88ms);
  }
  EXPECT_EQ(keys(), V{"Return"});
  EXPECT_EQ(input_->creation_attempts, 4);
  EXPECT_TRUE(state().last_action_available);
}

TEST_F(EngineTimeline, FirstUnavailablePressCarriesTheLibraryError) {
  input_->creation_error = "cannot open display";
  tap(GamepadButton::South);
  tap(GamepadButton::South);
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 2u);
  // Only the press that made the failing attempt carries the library's error text; a press inside
  // the throttle window gets the generic retry text.
  EXPECT_EQ(s.action_events[0].unavailable_reason,
            "Keyboard input is unavailable: cannot open display");
  EXPECT_EQ(s.action_events[1].unavailable_reason,
            "Keyboard input is unavailable. Retrying shortly.");
}

TEST_F(EngineTimeline, FailedRepeatsAreRecordedAndSuccessfulOnesAreNot) {
  set(GamepadButton::DPadUp, true);
  // Loops at 0 to 448 ms post the press at 0 and the repeat at 400, both of which succeed and log
  // only the press event.
  run(450ms);  // press and the first repeat succeed
  input_->key_error = [](const KeyCode&, KeyDirection) {
    return std::optional<std::string>("device gone");
  };
  // Loops run from 456 to 528 ms. The repeat due at 470 goes out at 472 and fails; the next would
  // be due at 542, after this run.
  run(80ms);  // one more repeat is due, at 472 ms, and fails
  const ControllerState s = state();
  ASSERT_EQ(s.action_events.size(), 2u);
  EXPECT_TRUE(s.action_events[0].available);
  EXPECT_EQ(s.action_events[1],
            (ActionEvent{2, "cursor_up", false, "Keyboard input failed for Up: device gone",
                         "claude", AdapterMode::Native, "base"}));
}

// The user's tuning reaches the loop: a stick inside the dead zone reads 0 in the published
// record, and the command layer follows the trigger threshold.
TEST_F(EngineTimeline, InputTuningChangesTheReadingsAndTheTriggerThreshold) {
  set(GamepadAxis::RightY, 0.3f);
  set(GamepadAxis::LeftZ, 0.5f);
  run(16ms);
  EXPECT_NEAR(state().axes.at("right_y"), 0.3, 1e-6) << "0.3 lies outside the default 15%";
  EXPECT_FALSE(state().layer_active) << "0.5 is below the default threshold of 60%";

  // The pair is the dead zone, then the trigger threshold. 0.35 now covers 0.3, and 0.4 lets the
  // 0.5 Z value hold the layer.
  settings([](EngineSettings& s) { s.input_tuning = {0.35, 0.4}; });
  run(16ms);
  EXPECT_EQ(state().axes.at("right_y"), 0.0);
  EXPECT_TRUE(state().layer_active);
}

}  // namespace
}  // namespace thumbdeck
