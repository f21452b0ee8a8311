/*
 * Turns the first gamepad's reading into the controller part of the state shown to the page, and
 * derives on/off flags for each input from it. refresh_controller_part fills button and axis maps
 * keyed by name, in place. apply_stick_deadzone zeroes small stick values. derive_control_flags
 * reads the maps back by the same names, using the previous flags for hysteresis, and to_json_text
 * writes the whole state. The names link these steps: a key written under one name and read under
 * another would read as released or zero.
 */
#include "engine/controller_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/json_writer.h"

namespace thumbdeck {
namespace {

constexpr std::array<std::pair<const char*, GamepadButton>, 10> kNamedButtons = {{
    {"south", GamepadButton::South},
    {"east", GamepadButton::East},
    {"north", GamepadButton::North},
    {"west", GamepadButton::West},
    {"left_shoulder", GamepadButton::LeftShoulder},
    {"right_shoulder", GamepadButton::RightShoulder},
    {"start", GamepadButton::Start},
    {"select", GamepadButton::Select},
    {"left_stick", GamepadButton::LeftStick},
    {"right_stick", GamepadButton::RightStick},
}};

constexpr std::array<std::pair<const char*, GamepadAxis>, 4> kStickAxes = {{
    {"left_x", GamepadAxis::LeftX},
    {"left_y", GamepadAxis::LeftY},
    {"right_x", GamepadAxis::RightX},
    {"right_y", GamepadAxis::RightY},
}};

// The array is indexed by ControlInput's value, so its order must follow the enum.
// derive_control_flags also looks up buttons under these ids, so each button input's id must equal
// its key in the buttons map.
constexpr std::array<const char*, kControlInputCount> kControlInputIds = {
    "south",           "east",
    "north",           "west",
    "left_shoulder",   "right_shoulder",
    "left_trigger",    "left_stick",
    "right_stick",     "start",
    "select",          "dpad_up",
    "dpad_down",       "dpad_left",
    "dpad_right",      "left_stick_up",
    "left_stick_down", "left_stick_left",
    "left_stick_right"};

bool pressed(const GamepadReading& r, GamepadButton b) {
  const auto reading = r.button(b);
  return reading && reading->pressed;
}

// Assigns through an existing entry when there is one, so a recycled map allocates nothing.
template <class Map, class Value>
void put(Map& map, std::string_view key, Value value) {
  if (const auto it = map.find(key); it != map.end()) {
    it->second = value;
  } else {
    map.emplace(std::string(key), value);
  }
}

template <class Map>
void remove(Map& map, std::string_view key) {
  if (const auto it = map.find(key); it != map.end()) map.erase(it);
}

void insert_dpad(const GamepadReading& r, ControllerState::Buttons& buttons) {
  bool up = pressed(r, GamepadButton::DPadUp);
  bool down = pressed(r, GamepadButton::DPadDown) || pressed(r, GamepadButton::Mode);
  bool left = pressed(r, GamepadButton::DPadLeft) || pressed(r, GamepadButton::Unknown);
  bool right = pressed(r, GamepadButton::DPadRight);
  // The hat axes are read only when neither button of a pair is pressed. A positive DPadY means
  // up, and only values beyond ±0.5 count, so y = -1.0 sets down.
  if (!up && !down) {
    if (const auto y = r.axis(GamepadAxis::DPadY)) {
      up = *y > 0.5f;
      down = *y < -0.5f;
    }
  }
  if (!left && !right) {
    if (const auto x = r.axis(GamepadAxis::DPadX)) {
      left = *x < -0.5f;
      right = *x > 0.5f;
    }
  }
  put(buttons, "dpad_up", up);
  put(buttons, "dpad_down", down);
  put(buttons, "dpad_left", left);
  put(buttons, "dpad_right", right);
}

void insert_trigger(const GamepadReading& r, const char* key, GamepadAxis z, GamepadButton analog,
                    ControllerState::Axes& axes) {
  if (const auto value = r.axis(z)) {
    // A trigger axis below zero reads as zero, so -1.0 gives 0.0.
    put(axes, key, std::max(static_cast<double>(*value), 0.0));
  } else if (const auto button = r.button(analog)) {
    put(axes, key, static_cast<double>(button->value));
  } else {
    // With neither source, the key is removed so that a stale value from an earlier reading is not
    // kept.
    remove(axes, key);
  }
}

double axis_or_zero(const ControllerState& s, std::string_view key) {
  const auto it = s.axes.find(key);
  // A missing, NaN or infinite value reads as zero.
  return it == s.axes.end() || !std::isfinite(it->second) ? 0.0 : it->second;
}

void write_event(JsonWriter& w, const ActionEvent& e) {
  // Event keys are camelCase, unlike the snake_case keys of the state around them.
  w.begin_object()
      .key("sequence")
      .number(e.sequence)
      .key("semanticAction")
      .string(e.semantic_action)
      .key("available")
      .boolean(e.available)
      .key("unavailableReason")
      .optional(e.unavailable_reason)
      .key("profile")
      .string(e.profile)
      .key("adapterMode")
      .string(adapter_mode_id(e.adapter_mode))
      .key("layer")
      .string(e.layer)
      .end_object();
}

}  // namespace

bool operator==(const ActionEvent& a, const ActionEvent& b) {
  return a.sequence == b.sequence && a.semantic_action == b.semantic_action &&
         a.available == b.available && a.unavailable_reason == b.unavailable_reason &&
         a.profile == b.profile && a.adapter_mode == b.adapter_mode && a.layer == b.layer;
}

std::string to_json_text(const ControllerState& s) {
  std::string out;
  // A size estimate, so that writing a typical state does not have to regrow the text.
  out.reserve(512 + 256 * s.action_events.size());
  JsonWriter w(out);
  w.begin_object()
      .key("connected")
      .boolean(s.connected)
      .key("name")
      .string(s.name)
      .key("battery")
      .optional(s.battery)
      .key("buttons")
      .begin_object();
  // Buttons and axes are written in the maps' iteration order.
  for (const auto& [key, value] : s.buttons) w.key(key).boolean(value);
  w.end_object().key("axes").begin_object();
  for (const auto& [key, value] : s.axes) w.key(key).number(value);
  w.end_object()
      .key("layer_active")
      .boolean(s.layer_active)
      .key("interrupt_hold_progress")
      .number(s.interrupt_hold_progress)
      .key("action_sequence")
      .number(s.action_sequence)
      .key("last_action")
      .optional(s.last_action)
      .key("last_action_available")
      .boolean(s.last_action_available)
      .key("last_action_unavailable_reason")
      .optional(s.last_action_unavailable_reason)
      .key("action_events")
      .begin_array();
  for (const auto& e : s.action_events) write_event(w, e);
  w.end_array().end_object();
  return out;
}

const char* control_input_id(ControlInput input) {
  // input must be below kControlInputCount.
  return kControlInputIds[static_cast<std::size_t>(input)];
}

ControllerState build_controller_part(const std::optional<GamepadReading>& first) {
  ControllerState state;
  refresh_controller_part(first, state);
  return state;
}

void refresh_controller_part(const std::optional<GamepadReading>& first, ControllerState& state) {
  // The battery is always cleared, and nothing in this function sets it again.
  state.battery.reset();
  if (!first) {
    state.connected = false;
    // When disconnected the maps are emptied, which also makes every flag false in
    // derive_control_flags.
    state.name = "No controller";
    state.buttons.clear();
    state.axes.clear();
    return;
  }
  const GamepadReading& r = *first;
  state.connected = true;
  state.name = r.name;
  // Entries are overwritten in place from one reading to the next.
  for (const auto& [key, button] : kNamedButtons) put(state.buttons, key, pressed(r, button));
  insert_dpad(r, state.buttons);
  for (const auto& [key, axis] : kStickAxes) {
    if (const auto value = r.axis(axis)) {
      put(state.axes, key, static_cast<double>(*value));
    } else {
      // An axis the reading lacks is removed rather than left at its last value.
      remove(state.axes, key);
    }
  }
  insert_trigger(r, "left_trigger", GamepadAxis::LeftZ, GamepadButton::LeftTrigger, state.axes);
  insert_trigger(r, "right_trigger", GamepadAxis::RightZ, GamepadButton::RightTrigger, state.axes);
}

void apply_stick_deadzone(double deadzone, ControllerState& state) {
  for (const auto& [key, axis] : kStickAxes) {
    const auto it = state.axes.find(std::string_view(key));
    // Only the four stick axes are affected, and the bound is inclusive: with deadzone 0.1, both
    // -0.08 and 0.1 become 0.0. Triggers are untouched.
    if (it != state.axes.end() && std::fabs(it->second) <= deadzone) it->second = 0.0;
  }
}

ControlFlags derive_control_flags(const ControllerState& s, const ControlFlags& previous,
                                  const InputTuning& tuning) {
  ControlFlags flags{};
  // With no axes at all, every flag is false, button inputs included.
  if (s.axes.empty()) return flags;
  // The release point sits kTriggerHysteresis below the press threshold but never below
  // kMinTriggerRelease, so a trigger held near the threshold does not flicker on and off.
  const double trigger_release =
      std::max(tuning.trigger_threshold - kTriggerHysteresis, kMinTriggerRelease);
  const auto button = [&](std::string_view key) {
    const auto it = s.buttons.find(key);
    return it != s.buttons.end() && it->second;
  };
  const auto analog = [&](ControlInput input, double value) {
    // An input that is already on stays on until its value falls to kReleaseThreshold or below. An
    // input that is off needs a value above kPressThreshold.
    const double threshold =
        previous[static_cast<std::size_t>(input)] ? kReleaseThreshold : kPressThreshold;
    return value > threshold;
  };
  for (std::size_t i = 0; i < kControlInputCount; ++i) {
    const auto input = static_cast<ControlInput>(i);
    switch (input) {
      case ControlInput::LeftTrigger:
        flags[i] = axis_or_zero(s, "left_trigger") >
                   (previous[i] ? trigger_release : tuning.trigger_threshold);
        break;
      case ControlInput::LeftStickUp:
        // Positive left_y counts as up and positive left_x as right; the opposite directions test
        // the negated value.
        flags[i] = analog(input, axis_or_zero(s, "left_y"));
        break;
      case ControlInput::LeftStickDown:
        flags[i] = analog(input, -axis_or_zero(s, "left_y"));
        break;
      case ControlInput::LeftStickLeft:
        flags[i] = analog(input, -axis_or_zero(s, "left_x"));
        break;
      case ControlInput::LeftStickRight:
        flags[i] = analog(input, axis_or_zero(s, "left_x"));
        break;
      default:
        // Every other input is a button looked up by its id, and a missing key reads as released.
        flags[i] = button(kControlInputIds[i]);
        break;
    }
  }
  return flags;
}

}  // namespace thumbdeck
