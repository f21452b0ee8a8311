// The settings file and the keys the backend itself reads or writes in it. The page keeps its
// own keys in the same file; the backend leaves those alone.
#pragma once

namespace thumbdeck {

inline constexpr const char* kSettingsFileName = "thumbdeck-settings.json";

// The terminal shell the user chose ("bash", "zsh", ...): written by set_terminal_variant,
// restored into the engine at start-up.
inline constexpr const char* kTerminalVariantKey = "terminalVariant";

// Whether the profile follows the focused terminal (absent: true): written by
// set_automatic_profile, restored at start-up.
inline constexpr const char* kAutomaticProfileKey = "automaticProfile";

}  // namespace thumbdeck
