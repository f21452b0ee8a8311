/*
 * Reads and writes the settings dialog's values through one settings file, obtained through
 * stores.open on each call, and through the engine's shared settings. The dead zone and the
 * trigger threshold travel as whole percentages but live in the engine as fractions. Setters that
 * write the file validate first, save, and only then change the engine where that applies. Every
 * setter answers with a fresh get_system_settings read, so the page sees the values as they now
 * stand. restore_input_tuning is the start-up half and loads the stored percentages back into the
 * engine.
 */
#include "commands/system_commands.h"

#include <cmath>
#include <iostream>
#include <optional>
#include <string>

#include "settings/autostart.h"
#include "settings/input_path_setting.h"

namespace thumbdeck {
namespace {

// Rounds instead of truncating, so a fraction of 0.29, whose product with 100 can fall just under
// 29, reports 29.
int percent_of(double fraction) { return static_cast<int>(std::lround(fraction * 100.0)); }

bool deadzone_in_range(int percent) { return percent >= 0 && percent <= kMaxStickDeadzonePercent; }

bool threshold_in_range(int percent) {
  return percent >= kMinTriggerThresholdPercent && percent <= kMaxTriggerThresholdPercent;
}

std::optional<int> stored_percent(const SettingsStore& store, const char* key) {
  const auto value = store.get(key);
  // A missing key or a non-integer value such as 15.5 gives nothing, so restore leaves that
  // setting as the engine already has it.
  if (!value || !value->is_number_integer()) return std::nullopt;
  const auto number = value->get<long long>();
  // This only bounds the value to a percentage; restore_input_tuning applies the dialog's narrower
  // ranges on top.
  if (number < 0 || number > 100) return std::nullopt;
  return static_cast<int>(number);
}

Result<std::shared_ptr<SettingsStore>> open_settings(SettingsStores& stores) {
  auto store = stores.open(kSettingsFileName);
  if (!store) return make_error("Could not open ThumbDeck settings: " + store.error());
  return store;
}

}  // namespace

Result<Json> get_system_settings(const EngineShared& engine, SettingsStores& stores) {
  TD_TRY_ASSIGN(const auto store, open_settings(stores));
  // The percentages come from the engine, not the file, so the dialog shows what is in force.
  const InputTuning tuning = engine.copy_settings().input_tuning;
  const auto entry = autostart_entry_path();
  Json j = Json::object();
  j["stickDeadzone"] = percent_of(tuning.stick_deadzone);
  j["triggerThreshold"] = percent_of(tuning.trigger_threshold);
  // When the autostart entry's path cannot be found, this reads false instead of failing the call.
  j["launchOnStartup"] = entry && autostart_entry_present(*entry);
  j["startMinimized"] = stored_start_minimized(*store);
  j["inputPath"] = stored_input_path(*store);
  return j;
}

Result<Json> set_input_settings(EngineShared& engine, SettingsStores& stores, int stick_deadzone,
                                int trigger_threshold) {
  if (!deadzone_in_range(stick_deadzone)) {
    return make_error("Stick dead zone must be between 0% and 50%, not " +
                      std::to_string(stick_deadzone) + "%");
  }
  if (!threshold_in_range(trigger_threshold)) {
    return make_error("Trigger threshold must be between 10% and 90%, not " +
                      std::to_string(trigger_threshold) + "%");
  }
  // Validation runs before the file is opened, so a rejected value touches neither the file nor
  // the engine.
  TD_TRY_ASSIGN(const auto store, open_settings(stores));
  store->set(kStickDeadzoneKey, stick_deadzone);
  store->set(kTriggerThresholdKey, trigger_threshold);
  if (const Status saved = store->save(); !saved) {
    return make_error("Could not save the input settings: " + saved.error());
  }
  // The engine changes only after a successful save; 15 becomes 0.15 and 40 becomes 0.4.
  engine.update_settings([&](EngineSettings& s) {
    s.input_tuning.stick_deadzone = stick_deadzone / 100.0;
    s.input_tuning.trigger_threshold = trigger_threshold / 100.0;
  });
  std::cout << "🎮 Input settings: dead zone " << stick_deadzone << "%, trigger threshold "
            << trigger_threshold << "%" << std::endl;
  return get_system_settings(engine, stores);
}

Result<Json> set_launch_on_startup(const EngineShared& engine, SettingsStores& stores,
                                   bool enabled) {
  const auto entry = autostart_entry_path();
  if (!entry) return make_error("Could not change Launch on Startup: " + entry.error());
  if (const Status done = set_autostart_entry(*entry, enabled, autostart_program()); !done) {
    return make_error("Could not change Launch on Startup: " + done.error());
  }
  return get_system_settings(engine, stores);
}

Result<Json> set_start_minimized(const EngineShared& engine, SettingsStores& stores, bool enabled) {
  TD_TRY_ASSIGN(const auto store, open_settings(stores));
  store->set(kStartMinimizedKey, enabled);
  if (const Status saved = store->save(); !saved) {
    return make_error("Could not save Start Minimized: " + saved.error());
  }
  return get_system_settings(engine, stores);
}

Result<Json> set_input_path(const EngineShared& engine, SettingsStores& stores,
                            const std::string& path) {
  const auto known = input_path_setting(path);
  if (!known) return make_error("Unknown input path: " + path);
  TD_TRY_ASSIGN(const auto store, open_settings(stores));
  // The value written is the one input_path_setting returned for the caller's text; the running
  // engine is not touched.
  store->set(kInputPathKey, *known);
  if (const Status saved = store->save(); !saved) {
    return make_error("Could not save the input path: " + saved.error());
  }
  return get_system_settings(engine, stores);
}

void restore_input_tuning(const SettingsStore& store, EngineShared& engine) {
  const auto deadzone = stored_percent(store, kStickDeadzoneKey);
  const auto threshold = stored_percent(store, kTriggerThresholdKey);
  engine.update_settings([&](EngineSettings& s) {
    // Each value is applied on its own: a stored dead zone of 70 passes the 0 to 100 bound but
    // exceeds 50, so it is dropped while a valid threshold still applies.
    if (deadzone && deadzone_in_range(*deadzone)) s.input_tuning.stick_deadzone = *deadzone / 100.0;
    if (threshold && threshold_in_range(*threshold)) {
      s.input_tuning.trigger_threshold = *threshold / 100.0;
    }
  });
}

bool stored_start_minimized(const SettingsStore& store) {
  const auto value = store.get(kStartMinimizedKey);
  // Any non-boolean value reads as false.
  return value && value->is_boolean() && value->get<bool>();
}

}  // namespace thumbdeck
