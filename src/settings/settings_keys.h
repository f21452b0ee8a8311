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
// The stick dead zone and the trigger threshold, whole percentages: written by
// set_input_settings, restored into the engine at start-up.
inline constexpr const char* kStickDeadzoneKey = "stickDeadzone";
inline constexpr const char* kTriggerThresholdKey = "triggerThreshold";

// Whether the window starts hidden (the engine runs all the same): written by
// set_start_minimized, read by the window shell before it shows the window.
inline constexpr const char* kStartMinimizedKey = "startMinimized";

// The input path the user chose ("automatic", "x11", "wayland", "uinput"; absent: automatic):
// written by set_input_path, read once at start-up (THUMBDECK_INPUT overrides it).
inline constexpr const char* kInputPathKey = "inputPath";

// The speech model the user selected (a catalogue id; absent: the catalogue's default): written
// by select_speech_model, read when the speech helper starts.
inline constexpr const char* kSpeechModelKey = "speechModel";

}  // namespace thumbdeck
