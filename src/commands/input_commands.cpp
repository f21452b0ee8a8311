/*
 * Turns the page's input commands into calls on an input device that is opened fresh for each
 * call. Each command checks its names first. It then asks the platform factory for a device
 * through open_device, which gives an absent factory and a failing factory the same error prefix.
 * The device lives only for the call, so whatever is still held is released when the call returns.
 * get_input_path only reads the platform's status and never opens a device.
 */
#include "commands/input_commands.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/input_names.h"

namespace thumbdeck {
namespace {

// Characters (not bytes) of UTF-8 text: every byte that does not continue a character.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // A byte whose top two bits are 10 continues a character, so only the other bytes are counted:
  // "é" is the bytes 0xC3 0xA9, of which only 0xC3 counts, giving 1.
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

Result<std::unique_ptr<InputDevice>> open_device(const InputDeviceFactory& open_input) {
  if (!open_input) return make_error(input_startup_failure("no input facility on this system"));
  auto device = open_input();
  // The factory's own error text is kept after the fixed prefix.
  if (!device) return make_error(input_startup_failure(device.error()));
  return device;
}

}  // namespace

std::string input_startup_failure(const std::string& library_error) {
  return "Failed to initialize input synthesis: " + library_error;
}

Result<Json> synthesize_key(const InputDeviceFactory& open_input, const std::string& key,
                            const std::vector<std::string>& modifiers) {
  // Every name is checked before a device is opened, so an unknown key or modifier fails without
  // touching input.
  const std::optional<KeyCode> code = key_for_name(normalize_input_name(key));
  if (!code) return make_error("Unknown key: " + key);
  std::vector<KeyCode> held;
  for (const std::string& name : modifiers) {
    const std::string normalized = normalize_input_name(name);
    const std::optional<Key> modifier = modifier_for_name(normalized);
    // The modifier error quotes the normalized name, while the key error above quotes the key as
    // the caller wrote it.
    if (!modifier) return make_error("Unknown modifier: " + normalized);
    held.push_back(KeyCode::named(*modifier));
  }
  TD_TRY_ASSIGN(const auto device, open_device(open_input));
  // A failed press ends the call; dropping the device releases what was pressed so far.
  for (const KeyCode& modifier : held) {
    if (auto pressed = device->key(modifier, KeyDirection::Press); !pressed) {
      return make_error("Failed to press modifier: " + pressed.error());
    }
  }
  // The click's result is kept instead of returned at once, so the modifiers below are released
  // even when the click fails.
  const Status clicked = device->key(*code, KeyDirection::Click);
  // Release failures are ignored, so the call's outcome is decided by the click alone.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    (void)device->key(*it, KeyDirection::Release);
  }
  if (!clicked) return make_error("Failed to synthesize key: " + clicked.error());
  return Json(nullptr);
}

Result<Json> synthesize_mouse_move(const InputDeviceFactory& open_input, std::int32_t dx,
                                   std::int32_t dy) {
  TD_TRY_ASSIGN(const auto device, open_device(open_input));
  if (auto moved = device->move_pointer(dx, dy); !moved) {
    return make_error("Failed to move mouse: " + moved.error());
  }
  return Json(nullptr);
}

Result<Json> synthesize_mouse_click(const InputDeviceFactory& open_input,
                                    const std::string& button) {
  const std::string normalized = normalize_input_name(button);
  const std::optional<MouseButton> which = mouse_button_for_name(normalized);
  if (!which) return make_error("Unknown mouse button: " + normalized);
  TD_TRY_ASSIGN(const auto device, open_device(open_input));
  if (auto clicked = device->click(*which); !clicked) {
    return make_error("Failed to click mouse button: " + clicked.error());
  }
  return Json(nullptr);
}

// What is typed is often dictated or private (a prompt, a password): the log says how much,
// never what.
Result<Json> type_text(const InputDeviceFactory& open_input, const std::string& text) {
  std::cout << "📝 Typing text: " << character_count(text) << " characters" << std::endl;
  TD_TRY_ASSIGN(const auto device, open_device(open_input));
  if (auto typed = device->type_text(text); !typed) {
    return make_error("Failed to type text: " + typed.error());
  }
  std::cout << "📝 Text typed successfully" << std::endl;
  return Json(nullptr);
}

Result<Json> get_input_path(const PlatformServices& platform) {
  InputPathStatus status;
  // Without a status query the reply still has every key: whatever path a default InputPathStatus
  // holds, plus a fixed error text.
  if (platform.input_status) {
    status = platform.input_status();
  } else {
    status.error = "no input facility on this system";
  }
  Json out = Json::object();
  out["path"] = std::string(input_path_id(status.path));
  out["label"] = std::string(input_path_label(status.path));
  out["error"] = status.error ? Json(*status.error) : Json(nullptr);
  const auto& unavailable = platform.window_context_unavailable;
  out["windowContext"] = unavailable ? Json(*unavailable) : Json(nullptr);
  return out;
}

}  // namespace thumbdeck
