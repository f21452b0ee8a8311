// The input path the user chose in the settings file: which way keys reach other applications
// at the next start, or automatic.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_store.h"

namespace thumbdeck {

inline constexpr std::string_view kAutomaticInputPath = "automatic";

// `value` when it is one of "automatic", "x11", "wayland", "uinput" (the THUMBDECK_INPUT
// values, plus automatic); nothing otherwise.
std::optional<std::string> input_path_setting(std::string_view value);

// The stored choice; "automatic" when there is none or it is not one of the four.
std::string stored_input_path(const SettingsStore& store);

// The stored choice in the settings file at `file`, for the start-up before the application's
// own stores open; "automatic" when the file is missing or unreadable.
std::string stored_input_path_in(const std::filesystem::path& file);

}  // namespace thumbdeck
