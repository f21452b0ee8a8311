#include "engine/input_names.h"

#include <array>
#include <utility>

#include "common/utf8.h"
#include "common/unicode_text.h"

namespace thumbdeck {
namespace {

constexpr std::array<std::pair<std::string_view, Key>, 26> kKeyNames = {{
    {"enter", Key::Return},
    {"return", Key::Return},
    {"escape", Key::Escape},
    {"esc", Key::Escape},
    {"tab", Key::Tab},
    {"space", Key::Space},
    {"spacebar", Key::Space},
    {"backspace", Key::Backspace},
    {"delete", Key::Delete},
    {"del", Key::Delete},
    {"up", Key::Up},
    {"arrowup", Key::Up},
    {"uparrow", Key::Up},
    {"down", Key::Down},
    {"arrowdown", Key::Down},
    {"downarrow", Key::Down},
    {"left", Key::Left},
    {"arrowleft", Key::Left},
    {"leftarrow", Key::Left},
    {"right", Key::Right},
    {"arrowright", Key::Right},
    {"rightarrow", Key::Right},
    {"pageup", Key::PageUp},
    {"pagedown", Key::PageDown},
    {"home", Key::Home},
    {"end", Key::End},
}};

constexpr std::array<std::pair<std::string_view, Key>, 10> kModifierNames = {{
    {"ctrl", Key::Control},
    {"control", Key::Control},
    {"shift", Key::Shift},
    {"alt", Key::Option},
    {"option", Key::Option},
    {"cmd", Key::Command},
    {"command", Key::Command},
    {"meta", Key::Command},
    {"super", Key::Command},
    {"win", Key::Command},
}};

constexpr std::array<std::pair<std::string_view, MouseButton>, 3> kMouseButtonNames = {{
    {"left", MouseButton::Left},
    {"middle", MouseButton::Middle},
    {"right", MouseButton::Right},
}};

template <class Table>
auto find_name(const Table& table, std::string_view name)
    -> std::optional<typename Table::value_type::second_type> {
  for (const auto& [entry, value] : table) {
    if (entry == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_input_name(std::string_view name) { return to_lower(trim_white_space(name)); }

std::optional<KeyCode> key_for_name(std::string_view normalized) {
  if (const auto key = find_name(kKeyNames, normalized)) return KeyCode::named(*key);
  if (const auto character = single_character(normalized)) return KeyCode::of(*character);
  return std::nullopt;
}

std::optional<Key> modifier_for_name(std::string_view normalized) {
  return find_name(kModifierNames, normalized);
}

std::optional<MouseButton> mouse_button_for_name(std::string_view normalized) {
  return find_name(kMouseButtonNames, normalized);
}

std::string key_name(const KeyCode& key) {
  switch (key.key) {
    case Key::Return:
      return "Return";
    case Key::Escape:
      return "Escape";
    case Key::Tab:
      return "Tab";
    case Key::Space:
      return "Space";
    case Key::Backspace:
      return "Backspace";
    case Key::Delete:
      return "Delete";
    case Key::Up:
      return "Up";
    case Key::Down:
      return "Down";
    case Key::Left:
      return "Left";
    case Key::Right:
      return "Right";
    case Key::Home:
      return "Home";
    case Key::End:
      return "End";
    case Key::PageUp:
      return "Page Up";
    case Key::PageDown:
      return "Page Down";
    case Key::F12:
      return "F12";
    case Key::F13:
      return "F13";
    case Key::F14:
      return "F14";
    case Key::F15:
      return "F15";
    case Key::F16:
      return "F16";
    case Key::F17:
      return "F17";
    case Key::F18:
      return "F18";
    case Key::Control:
      return "Control";
    case Key::Shift:
      return "Shift";
    case Key::Option:
      return "Option";
    case Key::Command:
      return "Command";
    case Key::Character:
      return utf8_of(key.character);
  }
  return "key";
}

}  // namespace thumbdeck
