/*
 * Tests the controller record and the pure functions around it. They cover its JSON text (fixed
 * key order, null for non-finite axes), the shared holder that reuses unchanged text and notifies
 * an observer, and the functions that build a record from a gamepad reading, zero sticks inside a
 * dead zone and derive pressed flags. Readings are built with only the listed inputs set, so each
 * case also shows how unreported inputs are treated. The hysteresis tests feed each result back in
 * as the previous flags, so the order of the steps is part of each case.
 */
#include "engine/controller_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_shared.h"

namespace thumbdeck {
namespace {

// Builds a reading with id "0" and name "Pad" that sets only the given buttons and axes, indexed
// by their enum value. Every other slot keeps what GamepadReading default-constructs, which is why
// the connected-record test sees exactly one axis.
GamepadReading pad(std::initializer_list<std::pair<GamepadButton, ButtonReading>> buttons,
                   std::initializer_list<std::pair<GamepadAxis, float>> axes) {
  GamepadReading r;
  r.id = "0";
  r.name = "Pad";
  for (const auto& [b, v] : buttons) r.buttons[static_cast<std::size_t>(b)] = v;
  for (const auto& [a, v] : axes) r.axes[static_cast<std::size_t>(a)] = v;
  return r;
}

// A pressed button at full analog value.
constexpr ButtonReading kDown{true, 1.0f};

// The default record is "not connected" and named "No controller". The whole text is compared, so
// both key order and the float form "0.0" are checked.
TEST(ControllerState, InitialRecordJsonHasKeysInOrder) {
  EXPECT_EQ(to_json_text(ControllerState{}),
            R"({"connected":false,"name":"No controller","battery":null,"buttons":{},"axes":{},)"
            R"("layer_active":false,"interrupt_hold_progress":0.0,"action_sequence":0,)"
            R"("last_action":null,"last_action_available":false,)"
            R"("last_action_unavailable_reason":null,"action_events":[]})");
}

// JSON has no NaN, so a non-finite axis must come out as null. The event aggregate is filled
// positionally: sequence, action, available, reason, profile, adapter mode, layer. ordered_json
// keeps the parsed key order, so dump() checks the camelCase keys in that order.
TEST(ControllerState, ActionEventJsonKeysInOrderAndNonFiniteAxisIsNull) {
  ControllerState s;
  s.axes["left_x"] = std::numeric_limits<double>::quiet_NaN();
  s.action_events.push_back({7, "submit", false, "why", "claude", AdapterMode::Native, "base"});
  const auto j = nlohmann::ordered_json::parse(to_json_text(s));
  EXPECT_TRUE(j["axes"]["left_x"].is_null());
  EXPECT_EQ(
      j["action_events"][0].dump(),
      R"({"sequence":7,"semanticAction":"submit","available":false,)"
      R"("unavailableReason":"why","profile":"claude","adapterMode":"native","layer":"base"})");
}

TEST(EngineShared, PublishedTextFollowsTheRecordAndIsReusedWhileItIsUnchanged) {
  EngineShared shared;
  EXPECT_EQ(*shared.state_text(), to_json_text(ControllerState{}));
  ControllerState pad_state;
  pad_state.connected = true;
  pad_state.name = "Pad \"one\"";
  pad_state.axes["left_x"] = 0.25;
  shared.publish(pad_state);
  const auto first = shared.state_text();
  EXPECT_EQ(*first, to_json_text(pad_state));
  shared.publish(pad_state);
  EXPECT_EQ(shared.state_text(), first) << "an unchanged record is not serialised again";
  pad_state.buttons["south"] = true;
  shared.publish(pad_state);
  EXPECT_EQ(nlohmann::ordered_json::parse(*shared.state_text())["buttons"]["south"], true);
}

// The observer is called once on registration with the current text, then once per real change
// with a strictly rising revision. Three calls after three publishes shows the repeated equal
// publish was skipped.
TEST(EngineShared, ObserverGetsTheTextAtOnceAndEachChangeUntilRemoved) {
  EngineShared shared;
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  shared.observe_text(
      [&](std::uint64_t revision, const JsonText& text) { seen.emplace_back(revision, *text); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, to_json_text(ControllerState{}));
  ControllerState pad_state;
  pad_state.connected = true;
  shared.publish(pad_state);
  shared.publish(pad_state);  // unchanged: nobody is told
  pad_state.buttons["south"] = true;
  shared.publish(pad_state);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_LT(seen[0].first, seen[1].first);
  EXPECT_LT(seen[1].first, seen[2].first);
  EXPECT_EQ(seen[2].second, *shared.state_text());
  // Passing nullptr removes the observer, so the next change adds nothing to `seen`.
  shared.observe_text(nullptr);
  pad_state.buttons["south"] = false;
  shared.publish(pad_state);
  EXPECT_EQ(seen.size(), 3u);
}

struct DpadCase {
  const char* label;
  GamepadReading reading;
  bool up, down, left, right;
};

// A positive hat Y is up. The 0.4 and -0.6 cases put the hat's cut-off between those magnitudes.
// Mode reads as D-pad down and Unknown as D-pad left. A pressed D-pad button beats an opposing hat
// value.
TEST(ControllerState, DpadRules) {
  const DpadCase cases[] = {
      {"hat Y 1.0", pad({}, {{GamepadAxis::DPadY, 1.0f}}), true, false, false, false},
      {"hat Y 0.4", pad({}, {{GamepadAxis::DPadY, 0.4f}}), false, false, false, false},
      {"hat Y -0.6", pad({}, {{GamepadAxis::DPadY, -0.6f}}), false, true, false, false},
      {"hat X -1", pad({}, {{GamepadAxis::DPadX, -1.0f}}), false, false, true, false},
      {"mode is down", pad({{GamepadButton::Mode, kDown}}, {}), false, true, false, false},
      {"unknown is left", pad({{GamepadButton::Unknown, kDown}}, {}), false, false, true, false},
      {"button beats hat", pad({{GamepadButton::DPadUp, kDown}}, {{GamepadAxis::DPadY, -1.0f}}),
       true, false, false, false},
      {"buttons", pad({{GamepadButton::DPadRight, kDown}}, {}), false, false, false, true},
  };
  for (const auto& c : cases) {
    const auto s = build_controller_part(c.reading);
    // at() throws if the key is missing, so every case also checks that all four D-pad keys are
    // present.
    EXPECT_EQ(s.buttons.at("dpad_up"), c.up) << c.label;
    EXPECT_EQ(s.buttons.at("dpad_down"), c.down) << c.label;
    EXPECT_EQ(s.buttons.at("dpad_left"), c.left) << c.label;
    EXPECT_EQ(s.buttons.at("dpad_right"), c.right) << c.label;
  }
}

TEST(ControllerState, TriggerRules) {
  // The Z axis wins over the analog button, clamped at 0.
  auto both = build_controller_part(
      pad({{GamepadButton::LeftTrigger, {true, 0.8f}}}, {{GamepadAxis::LeftZ, -0.3f}}));
  EXPECT_EQ(both.axes.at("left_trigger"), 0.0);
  // Without a Z axis the trigger takes the button's analog value (0.25) rather than its pressed
  // flag. A trigger with nothing reported gets no axis key at all.
  auto analog_only = build_controller_part(pad({{GamepadButton::LeftTrigger, {false, 0.25f}}}, {}));
  EXPECT_DOUBLE_EQ(analog_only.axes.at("left_trigger"), 0.25);
  EXPECT_FALSE(analog_only.axes.contains("right_trigger"));
}

TEST(ControllerState, ConnectedRecordHasAllButtonKeysAndOnlyReportedAxes) {
  auto s =
      build_controller_part(pad({{GamepadButton::South, kDown}}, {{GamepadAxis::LeftX, 0.5f}}));
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.name, "Pad");
  // All 14 button keys are present once connected, but only the single reported axis appears.
  EXPECT_EQ(s.buttons.size(), 14u);
  EXPECT_TRUE(s.buttons.at("south"));
  EXPECT_FALSE(s.buttons.at("east"));
  EXPECT_EQ(s.axes.size(), 1u);
  // No reading at all yields a record equal to the default, disconnected one.
  EXPECT_EQ(build_controller_part(std::nullopt), ControllerState{});
}

TEST(ControllerState, AnalogInputsUseHysteresis) {
  const auto idx = static_cast<std::size_t>(ControlInput::LeftTrigger);
  const double steps[] = {0.5, 0.61, 0.4, 0.35};
  const bool expected[] = {false, true, true, false};
  ControlFlags flags{};
  for (int i = 0; i < 4; ++i) {
    ControllerState s;
    s.axes["left_trigger"] = steps[i];
    flags = derive_control_flags(s, flags);
    EXPECT_EQ(flags[idx], expected[i]) << "step " << steps[i];
  }
}

// Negative Y is down and positive X is right.
TEST(ControllerState, StickDirectionsAndNoControllerFlags) {
  ControllerState s;
  s.axes["left_y"] = -0.9;
  s.axes["left_x"] = 0.9;
  s.buttons["south"] = true;
  const auto flags = derive_control_flags(s, {});
  EXPECT_TRUE(flags[static_cast<std::size_t>(ControlInput::LeftStickDown)]);
  EXPECT_FALSE(flags[static_cast<std::size_t>(ControlInput::LeftStickUp)]);
  EXPECT_TRUE(flags[static_cast<std::size_t>(ControlInput::LeftStickRight)]);
  EXPECT_TRUE(flags[static_cast<std::size_t>(ControlInput::South)]);

  ControllerState none;
  // A record without axes counts as no controller. Every flag comes out false even though the
  // previous flags were all true and south is set.
  none.buttons["south"] = true;  // no axes: no controller, nothing pressed
  ControlFlags all{};
  all.fill(true);
  EXPECT_EQ(derive_control_flags(none, all), ControlFlags{});
}

// With a zone of 0.2, values of magnitude up to and including 0.2 become exactly 0.0. -0.21 passes
// through unscaled, and left_trigger is left alone because only the four stick axes are touched.
TEST(ControllerState, DeadzoneZeroesOnlySticksInsideIt) {
  ControllerState s;
  s.axes = {{"left_x", 0.2},
            {"left_y", -0.21},
            {"right_x", 0.05},
            {"right_y", -0.2},
            {"left_trigger", 0.1}};
  apply_stick_deadzone(0.2, s);
  EXPECT_EQ(s.axes.at("left_x"), 0.0);
  EXPECT_DOUBLE_EQ(s.axes.at("left_y"), -0.21);
  EXPECT_EQ(s.axes.at("right_x"), 0.0);
  EXPECT_EQ(s.axes.at("right_y"), 0.0);
  EXPECT_DOUBLE_EQ(s.axes.at("left_trigger"), 0.1) << "triggers are not sticks";
}

TEST(ControllerState, TriggerThresholdMovesPressAndReleaseTogether) {
  const auto idx = static_cast<std::size_t>(ControlInput::LeftTrigger);
  struct Case {
    double threshold;
    std::vector<double> steps;
    std::vector<bool> expected;
  };
  // Across the first three cases the steps bracket a release point about 0.25 below the threshold:
  // between 0.4 and 0.35 for 0.6, between 0.06 and 0.04 for 0.3, and between 0.66 and 0.64 for
  // 0.9.
  const Case cases[] = {
      {0.6, {0.5, 0.61, 0.4, 0.35}, {false, true, true, false}},
      {0.3, {0.29, 0.31, 0.06, 0.04}, {false, true, true, false}},
      {0.9, {0.85, 0.91, 0.66, 0.64}, {false, true, true, false}},
      // The release point never drops to 0: a resting trigger always releases.
      {0.1, {0.11, 0.06, 0.0}, {true, true, false}},
  };
  for (const auto& c : cases) {
    ControlFlags flags{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      ControllerState s;
      s.axes["left_trigger"] = c.steps[i];
      // The tuning pair is the stick dead zone, then the trigger threshold.
      flags = derive_control_flags(s, flags, {0.15, c.threshold});
      EXPECT_EQ(flags[idx], c.expected[i]) << c.threshold << " at " << c.steps[i];
    }
  }
}

}  // namespace
}  // namespace thumbdeck
