// Gamepad library seam: what the engine asks of a controller library. Implemented on SDL2's
// game controller API in platform/linux, by a scripted double in platform/fake. Only the
// mapping engine thread touches a context once setup has handed it over.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace thumbdeck {

// The library buttons the engine reads. Unknown is a raw button the mapping left unnamed.
enum class GamepadButton {
  South, East, North, West, LeftShoulder, RightShoulder, LeftTrigger, RightTrigger,
  Select, Start, Mode, LeftStick, RightStick, DPadUp, DPadDown, DPadLeft, DPadRight, Unknown,
  Count
};

// Sticks are -1..1 with positive up and right; Z axes are the analog triggers where a
// controller reports them as axes.
enum class GamepadAxis { LeftX, LeftY, RightX, RightY, LeftZ, RightZ, DPadX, DPadY, Count };

inline constexpr std::size_t kGamepadButtonCount = static_cast<std::size_t>(GamepadButton::Count);
inline constexpr std::size_t kGamepadAxisCount = static_cast<std::size_t>(GamepadAxis::Count);

struct ButtonReading {
  bool pressed = false;
  float value = 0.0f;  // 0..1
};

// One controller's state as the library caches it: nullopt for what it does not have.
struct GamepadReading {
  std::string id;
  std::string name;
  std::array<std::optional<ButtonReading>, kGamepadButtonCount> buttons{};
  std::array<std::optional<float>, kGamepadAxisCount> axes{};

  std::optional<ButtonReading> button(GamepadButton b) const {
    return buttons[static_cast<std::size_t>(b)];
  }
  std::optional<float> axis(GamepadAxis a) const { return axes[static_cast<std::size_t>(a)]; }
};

struct GamepadEvent {
  enum class Kind { Connected, Disconnected, Other };
  Kind kind = Kind::Other;
  std::string id;
};

struct ControllerInfo {
  std::string id;
  std::string name;
  bool connected = true;
};

class GamepadContext {
 public:
  virtual ~GamepadContext() = default;
  // Next pending event, never blocking; taking events refreshes the cached state.
  virtual std::optional<GamepadEvent> next_event() = 0;
  // Connected controllers in the library's stable order.
  virtual std::vector<ControllerInfo> controllers() = 0;
  // Cached state of one controller; nullopt when it is gone.
  virtual std::optional<GamepadReading> read(const std::string& id) = 0;

  // Blocks until the library may have something new (a controller reported input, one was
  // plugged in or out), until wake() is called, or until `timeout` has passed, whichever comes
  // first; returns at once when any of these happened since the last wait. A library that
  // cannot tell when some controller's input arrives returns within one engine cycle, so the
  // engine falls back to its fixed cycle while that controller is there.
  virtual void wait_for_input(std::chrono::milliseconds timeout) = 0;
  // Ends the current or next wait_for_input at once. The one operation any thread may call.
  virtual void wake() = 0;
};

}  // namespace thumbdeck
