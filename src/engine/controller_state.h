// The published controller record, its JSON form, and the pure rules that build it from a
// gamepad reading and derive the 19 digital inputs the engine maps.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/profile_ids.h"
#include "platform/gamepad.h"

namespace thumbdeck {

struct ActionEvent {
  std::uint64_t sequence = 0;
  std::string semantic_action;
  bool available = false;
  std::optional<std::string> unavailable_reason;
  std::string profile;
  AdapterMode adapter_mode = AdapterMode::Native;
  std::string layer;
};

struct ControllerState {
  using Buttons = std::map<std::string, bool, std::less<>>;
  using Axes = std::map<std::string, double, std::less<>>;

  bool connected = false;
  std::string name = "No controller";
  std::optional<int> battery;
  // Transparent comparison: the engine looks keys up by literal without building strings.
  Buttons buttons;
  Axes axes;  // non-finite values serialise as null
  bool layer_active = false;
  double interrupt_hold_progress = 0.0;
  std::uint64_t action_sequence = 0;
  std::optional<std::string> last_action;
  bool last_action_available = false;
  std::optional<std::string> last_action_unavailable_reason;
  std::vector<ActionEvent> action_events;

  bool operator==(const ControllerState&) const = default;
};

bool operator==(const ActionEvent& a, const ActionEvent& b);

// The record as compact JSON text, keys in their wire order; non-finite axes are null.
std::string to_json_text(const ControllerState& state);

// The 19 digital inputs, in the order the engine processes them.
enum class ControlInput {
  South,
  East,
  North,
  West,
  LeftShoulder,
  RightShoulder,
  LeftTrigger,
  LeftStick,
  RightStick,
  Start,
  Select,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  LeftStickUp,
  LeftStickDown,
  LeftStickLeft,
  LeftStickRight,
  Count
};
inline constexpr std::size_t kControlInputCount = static_cast<std::size_t>(ControlInput::Count);
using ControlFlags = std::array<bool, kControlInputCount>;

const char* control_input_id(ControlInput input);

// Fills the controller part (connected, name, buttons, axes) of the initial record from the
// first connected controller's reading, or leaves the initial record when there is none.
ControllerState build_controller_part(const std::optional<GamepadReading>& first);

// The same rules applied in place to `state`, reusing its map entries so that a loop which
// recycles its previous record allocates nothing for the controller part. Only connected,
// name, battery, buttons and axes are rewritten; the action fields are the caller's.
void refresh_controller_part(const std::optional<GamepadReading>& first, ControllerState& state);

inline constexpr double kPressThreshold = 0.6;
inline constexpr double kReleaseThreshold = 0.35;
// How far below the trigger's press threshold it must fall to count as released again.
inline constexpr double kTriggerHysteresis = 0.25;  // 0.6 releases at 0.35
inline constexpr double kMinTriggerRelease = 0.05;

// The user's tuning of the readings: a stick value whose magnitude is at most `stick_deadzone`
// reads 0, and the left trigger counts as pressed above `trigger_threshold` (released again
// below it less the hysteresis). The defaults leave the digital rules as they always were.
struct InputTuning {
  double stick_deadzone = 0.15;
  double trigger_threshold = kPressThreshold;

  bool operator==(const InputTuning&) const = default;
};

// Zeroes the four stick axes of `state` that lie inside the dead zone.
void apply_stick_deadzone(double deadzone, ControllerState& state);

// Digital inputs for this loop; the analog ones use hysteresis against `previous`.
ControlFlags derive_control_flags(const ControllerState& state, const ControlFlags& previous,
                                  const InputTuning& tuning = {});

}  // namespace thumbdeck
