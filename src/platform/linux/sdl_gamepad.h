// Gamepad library on SDL2's game controller API (Linux backend; SDL builds for macOS too).
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "platform/gamepad.h"

namespace thumbdeck {

// Initialises SDL's game controller subsystem with its default settings and opens every
// controller already present. The returned context owns SDL until it is destroyed.
Result<std::unique_ptr<GamepadContext>> open_sdl_gamepad();

// A virtual game controller attached to SDL, for the dev host and tests: no device node, no
// display needed. Values use the record's conventions: sticks -1..1 positive up/right,
// triggers 0..1.
class VirtualController {
 public:
  static Result<std::unique_ptr<VirtualController>> attach(const std::string& name = "Thumbdeck Virtual Controller");
  ~VirtualController();
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  // Button keys and axis keys as the controller record names them ("south", "dpad_up",
  // "left_y", "right_trigger", ... plus "mode"); false for an unknown key.
  bool set_button(const std::string& key, bool pressed);
  bool set_axis(const std::string& key, double value);
  void release_all();

 private:
  explicit VirtualController(void* joystick) : joystick_(joystick) {}
  void* joystick_;  // SDL_Joystick*, kept opaque so this header needs no SDL include
};

}  // namespace thumbdeck
