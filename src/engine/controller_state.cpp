#include "engine/controller_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

constexpr std::array<const char*, kControlInputCount> kControlInputIds = {
    "south",     "east",       "north",      "west",          "left_shoulder",
    "right_shoulder", "left_trigger", "left_stick", "right_stick", "start",
    "select",    "dpad_up",    "dpad_down",  "dpad_left",     "dpad_right",
    "left_stick_up", "left_stick_down", "left_stick_left", "left_stick_right"};

bool pressed(const GamepadReading& r, GamepadButton b) {
  const auto reading = r.button(b);
  return reading && reading->pressed;
}

void insert_dpad(const GamepadReading& r, std::map<std::string, bool>& buttons) {
  bool up = pressed(r, GamepadButton::DPadUp);
  bool down = pressed(r, GamepadButton::DPadDown) || pressed(r, GamepadButton::Mode);
  bool left = pressed(r, GamepadButton::DPadLeft) || pressed(r, GamepadButton::Unknown);
  bool right = pressed(r, GamepadButton::DPadRight);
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
  buttons["dpad_up"] = up;
  buttons["dpad_down"] = down;
  buttons["dpad_left"] = left;
  buttons["dpad_right"] = right;
}

void insert_trigger(const GamepadReading& r, const char* key, GamepadAxis z, GamepadButton analog,
                    std::map<std::string, double>& axes) {
  if (const auto value = r.axis(z)) {
    axes[key] = std::max(static_cast<double>(*value), 0.0);
  } else if (const auto button = r.button(analog)) {
    axes[key] = button->value;
  }
}

nlohmann::ordered_json number_or_null(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

double axis_or_zero(const ControllerState& s, const char* key) {
  const auto it = s.axes.find(key);
  return it == s.axes.end() || !std::isfinite(it->second) ? 0.0 : it->second;
}

}  // namespace

bool operator==(const ActionEvent& a, const ActionEvent& b) {
  return a.sequence == b.sequence && a.semantic_action == b.semantic_action &&
         a.available == b.available && a.unavailable_reason == b.unavailable_reason &&
         a.profile == b.profile && a.adapter_mode == b.adapter_mode && a.layer == b.layer;
}

nlohmann::ordered_json to_json(const ActionEvent& e) {
  nlohmann::ordered_json j;
  j["sequence"] = e.sequence;
  j["semanticAction"] = e.semantic_action;
  j["available"] = e.available;
  j["unavailableReason"] = optional_json(e.unavailable_reason);
  j["profile"] = e.profile;
  j["adapterMode"] = e.adapter_mode;
  j["layer"] = e.layer;
  return j;
}

nlohmann::ordered_json to_json(const ControllerState& s) {
  nlohmann::ordered_json j;
  j["connected"] = s.connected;
  j["name"] = s.name;
  j["battery"] = optional_json(s.battery);
  j["buttons"] = nlohmann::ordered_json::object();
  for (const auto& [key, value] : s.buttons) j["buttons"][key] = value;
  j["axes"] = nlohmann::ordered_json::object();
  for (const auto& [key, value] : s.axes) j["axes"][key] = number_or_null(value);
  j["layer_active"] = s.layer_active;
  j["interrupt_hold_progress"] = s.interrupt_hold_progress;
  j["action_sequence"] = s.action_sequence;
  j["last_action"] = optional_json(s.last_action);
  j["last_action_available"] = s.last_action_available;
  j["last_action_unavailable_reason"] = optional_json(s.last_action_unavailable_reason);
  auto events = nlohmann::ordered_json::array();
  for (const auto& e : s.action_events) events.push_back(to_json(e));
  j["action_events"] = std::move(events);
  return j;
}

const char* control_input_id(ControlInput input) {
  return kControlInputIds[static_cast<std::size_t>(input)];
}

ControllerState build_controller_part(const std::optional<GamepadReading>& first) {
  ControllerState state;
  if (!first) return state;
  const GamepadReading& r = *first;
  state.connected = true;
  state.name = r.name;
  for (const auto& [key, button] : kNamedButtons) state.buttons[key] = pressed(r, button);
  insert_dpad(r, state.buttons);
  for (const auto& [key, axis] : kStickAxes) {
    if (const auto value = r.axis(axis)) state.axes[key] = *value;
  }
  insert_trigger(r, "left_trigger", GamepadAxis::LeftZ, GamepadButton::LeftTrigger, state.axes);
  insert_trigger(r, "right_trigger", GamepadAxis::RightZ, GamepadButton::RightTrigger, state.axes);
  return state;
}

ControlFlags derive_control_flags(const ControllerState& s, const ControlFlags& previous) {
  ControlFlags flags{};
  if (s.axes.empty()) return flags;
  const auto button = [&](const char* key) {
    const auto it = s.buttons.find(key);
    return it != s.buttons.end() && it->second;
  };
  const auto analog = [&](ControlInput input, double value) {
    const double threshold =
        previous[static_cast<std::size_t>(input)] ? kReleaseThreshold : kPressThreshold;
    return value > threshold;
  };
  for (std::size_t i = 0; i < kControlInputCount; ++i) {
    const auto input = static_cast<ControlInput>(i);
    switch (input) {
      case ControlInput::LeftTrigger:
        flags[i] = analog(input, axis_or_zero(s, "left_trigger"));
        break;
      case ControlInput::LeftStickUp:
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
        flags[i] = button(kControlInputIds[i]);
        break;
    }
  }
  return flags;
}

}  // namespace thumbdeck
