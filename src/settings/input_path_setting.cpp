/*
 * Checks input-path values against the four known choices and reads the stored one, falling back
 * to "automatic" whenever the file, store, value type or value is missing or unknown.
 */
#include "settings/input_path_setting.h"

#include <array>

namespace thumbdeck {

std::optional<std::string> input_path_setting(std::string_view value) {
  static constexpr std::array<std::string_view, 4> kValues = {kAutomaticInputPath, "x11", "wayland",
                                                              "uinput"};
  for (const std::string_view known : kValues) {
    if (value == known) return std::string(known);
  }
  return std::nullopt;
}

std::string stored_input_path(const SettingsStore& store) {
  const auto value = store.get(kInputPathKey);
  if (value && value->is_string()) {
    // Matching is exact and case-sensitive, so a stored "X11" reads as automatic.
    if (auto known = input_path_setting(value->get<std::string>())) return *known;
  }
  return std::string(kAutomaticInputPath);
}

std::string stored_input_path_in(const std::filesystem::path& file) {
  std::error_code error;
  // A path whose status cannot be read also yields false here, and counts as missing.
  if (!std::filesystem::exists(file, error)) return std::string(kAutomaticInputPath);
  auto store = SettingsStore::open(file);
  if (!store) return std::string(kAutomaticInputPath);
  return stored_input_path(**store);
}

}  // namespace thumbdeck
