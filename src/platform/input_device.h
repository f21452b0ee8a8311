// Input-synthesis seam: one device posts keyboard and mouse events to whatever application
// has focus. Implemented in platform/linux (XTest, the Wayland virtual keyboard, uinput) behind
// the process's one InputService (input_service.h), recorded by a double in platform/fake.
// Destroying a device releases every key and button it still holds down.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace thumbdeck {

// Named keys, the four modifiers, and Character for "the key of this character".
enum class Key {
  Return,
  Escape,
  Tab,
  Space,
  Backspace,
  Delete,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  F12,
  F13,
  F14,
  F15,
  F16,
  F17,
  F18,
  Control,
  Shift,
  Option,
  Command,
  Character
};

struct KeyCode {
  Key key = Key::Return;
  char32_t character = 0;  // only for Key::Character: the (lower-case) character

  static KeyCode named(Key k) { return {k, 0}; }
  static KeyCode of(char32_t c) { return {Key::Character, c}; }
  bool operator==(const KeyCode&) const = default;
};

enum class MouseButton { Left, Middle, Right };
enum class KeyDirection { Press, Release, Click };

// A readable name for a key ("Return", "F13", "c"), used in error texts.
std::string key_name(const KeyCode& key);

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // Errors carry the library's own description.
  virtual Status key(const KeyCode& key, KeyDirection direction) = 0;
  // Relative pointer move; a drag while the left or right button is held.
  virtual Status move_pointer(int dx, int dy) = 0;
  virtual Status click(MouseButton button) = 0;
  // One wheel event of |lines| lines; negative scrolls toward the top of the content.
  virtual Status scroll_lines(int lines) = 0;
  // Types UTF-8 text exactly, whatever the keyboard layout.
  virtual Status type_text(std::string_view utf8) = 0;
  // True once the device's connection is gone for good (the compositor or server went away):
  // nothing posted through it can arrive any more.
  virtual bool connection_lost() const { return false; }
};

// Creates a device with the library's default settings, or says why it cannot.
using InputDeviceFactory = std::function<Result<std::unique_ptr<InputDevice>>()>;

}  // namespace thumbdeck
