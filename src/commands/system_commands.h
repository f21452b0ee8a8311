// The settings dialog's input and system settings: the stick dead zone and trigger threshold
// the engine applies to every reading (kept in the settings file, restored at start-up), the
// login autostart entry, and whether the window starts hidden.
#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "engine/engine_shared.h"
#include "settings/settings_store.h"

namespace thumbdeck {

// The ranges the dialog offers, in whole percentages.
inline constexpr int kMaxStickDeadzonePercent = 50;
inline constexpr int kMinTriggerThresholdPercent = 10;
inline constexpr int kMaxTriggerThresholdPercent = 90;

// {"stickDeadzone", "triggerThreshold", "launchOnStartup", "startMinimized", "inputPath"}: the
// two percentages the engine uses, whether the autostart entry exists, the stored flag, the
// stored input path ("automatic" when none).
Result<Json> get_system_settings(const EngineShared& engine, SettingsStores& stores);
// Stores both percentages, then hands them to the engine; out-of-range values change nothing.
Result<Json> set_input_settings(EngineShared& engine, SettingsStores& stores, int stick_deadzone,
                                int trigger_threshold);
// Writes or removes the autostart entry.
Result<Json> set_launch_on_startup(const EngineShared& engine, SettingsStores& stores,
                                   bool enabled);
Result<Json> set_start_minimized(const EngineShared& engine, SettingsStores& stores, bool enabled);
// Stores the input path for the next start: "automatic", "x11", "wayland" or "uinput".
Result<Json> set_input_path(const EngineShared& engine, SettingsStores& stores,
                            const std::string& path);

// At start-up: the stored percentages into the engine; missing or invalid ones are ignored.
void restore_input_tuning(const SettingsStore& store, EngineShared& engine);
bool stored_start_minimized(const SettingsStore& store);

}  // namespace thumbdeck
