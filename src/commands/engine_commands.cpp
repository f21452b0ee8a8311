/*
 * Implements the engine control commands. Each changes EngineSettings inside
 * engine.update_settings, takes a snapshot under that lock, and builds the JSON reply and log line
 * after the lock is let go. Commands that persist a choice set one key in the settings file and
 * save it before touching the engine, so a failed save leaves the running state as it was. With
 * the automatic profile on, the focus report's last terminal detection is applied over the chosen
 * settings.
 */
#include "commands/engine_commands.h"

#include <iostream>

#include "focus/detection.h"
#include "settings/settings_keys.h"
#include "settings/settings_store.h"

namespace thumbdeck {
namespace {

// Keeps the Automatic choice in the settings file.
Status save_automatic(SettingsStores& stores, bool automatic) {
  // Sets only the automatic key and saves. A failure to open or save is returned with its own
  // prefix, and nothing else changes.
  auto store = stores.open(kSettingsFileName);
  if (!store) return make_error("Could not open ThumbDeck settings: " + store.error());
  (*store)->set(kAutomaticProfileKey, automatic);
  if (const Status saved = (*store)->save(); !saved) {
    return make_error("Could not persist the automatic profile choice: " + saved.error());
  }
  return {};
}

}  // namespace

// The adapter mode taken is the one recorded for the active profile, so switching profiles also
// changes activeAdapterMode.
EngineStateSnapshot snapshot_of(const EngineSettings& settings) {
  return {settings.enabled,
          settings.active_profile,
          settings.adapter_mode(settings.active_profile),
          settings.terminal_variant,
          settings.automatic_profile,
          settings.saved_terminal_variant};
}

Json to_json(const EngineStateSnapshot& snapshot) {
  Json profiles = Json::array();
  // availableProfiles lists every profile in kAllProfiles, whatever the current state.
  for (const Profile profile : kAllProfiles) profiles.push_back(profile_id(profile));
  Json j = Json::object();
  j["enabled"] = snapshot.enabled;
  j["activeProfile"] = profile_id(snapshot.active_profile);
  j["activeAdapterMode"] = adapter_mode_id(snapshot.active_adapter_mode);
  j["terminalVariant"] = terminal_variant_id(snapshot.terminal_variant);
  j["availableProfiles"] = std::move(profiles);
  j["automaticProfile"] = snapshot.automatic_profile;
  j["savedTerminalVariant"] = terminal_variant_id(snapshot.saved_terminal_variant);
  return j;
}

void record_adapter_mode(EngineShared& engine, Profile profile, AdapterMode mode) {
  engine.update_settings([&](EngineSettings& s) { s.adapter_modes[profile] = mode; });
}

Json get_engine_state(const EngineShared& engine) {
  return to_json(snapshot_of(engine.copy_settings()));
}

// The log lines are written after the settings lock is let go, so a slow standard output
// never holds up the engine loop.
Result<Json> set_active_profile(EngineShared& engine, const std::string& profile_id_text) {
  // An unknown id returns the parse error before the lock is taken, so nothing changes.
  TD_TRY_ASSIGN(const Profile profile, parse_profile_id(profile_id_text));
  const EngineStateSnapshot snapshot = engine.update_settings([&](EngineSettings& s) {
    s.active_profile = profile;
    s.automatic_profile = false;
    // Pinning drops any detected shell by going back to the variant the settings file holds.
    s.terminal_variant = s.saved_terminal_variant;
    return snapshot_of(s);
  });
  std::cout << "🎮 Active profile set to: " << profile_id(profile) << std::endl;
  return to_json(snapshot);
}

Result<Json> set_automatic_profile(EngineShared& engine, SettingsStores& stores,
                                   const FocusReport& focus, bool automatic) {
  // Saving comes first, so a failed write returns its error with the engine untouched.
  TD_TRY(save_automatic(stores, automatic));
  // The last terminal finding is copied before the settings lock is taken. When Automatic is being
  // turned off, it is read but not used.
  const std::optional<Detection> found = focus.get().last_terminal;
  const EngineStateSnapshot snapshot = engine.update_settings([&](EngineSettings& s) {
    s.automatic_profile = automatic;
    // Turning Automatic off keeps the profile now in effect but restores the saved shell.
    if (!automatic) s.terminal_variant = s.saved_terminal_variant;
    if (automatic && found) apply_detection(s, *found);
    return snapshot_of(s);
  });
  std::cout << "🎮 Automatic profile: " << (automatic ? "true" : "false") << std::endl;
  return to_json(snapshot);
}

Json set_engine_enabled(EngineShared& engine, bool enabled) {
  const EngineStateSnapshot snapshot = engine.update_settings([&](EngineSettings& s) {
    s.enabled = enabled;
    return snapshot_of(s);
  });
  std::cout << "🎮 Mapping engine enabled: " << (enabled ? "true" : "false") << std::endl;
  return to_json(snapshot);
}

Result<Json> set_terminal_variant(EngineShared& engine, SettingsStores& stores,
                                  const FocusReport& focus, const std::string& variant_id) {
  // An unknown variant id fails here, before the settings file is opened.
  const auto variant = parse_terminal_variant(variant_id);
  if (!variant) return make_error("Unknown terminal variant: " + variant_id);
  auto store = stores.open(kSettingsFileName);
  if (!store) return make_error("Could not open ThumbDeck settings: " + store.error());
  (*store)->set(kTerminalVariantKey, std::string(terminal_variant_id(*variant)));
  if (const Status saved = (*store)->save(); !saved) {
    return make_error("Could not persist Terminal shell selection: " + saved.error());
  }
  const EngineStateSnapshot snapshot = engine.update_settings([&](EngineSettings& s) {
    // Both the saved and the effective variant take the new choice first; with Automatic on, the
    // last detection is then applied over them.
    s.saved_terminal_variant = *variant;
    s.terminal_variant = *variant;
    // The finding is read under the settings lock (its own lock is held only for the copy):
    // the watcher stores a finding before it applies it, so one applied meanwhile is the one
    // read here, and a newer one is applied after this update.
    if (s.automatic_profile) {
      const std::optional<Detection> found = focus.get().last_terminal;
      if (found) apply_detection(s, *found);
    }
    return snapshot_of(s);
  });
  std::cout << "🎮 Terminal variant set to: " << terminal_variant_id(*variant) << std::endl;
  return to_json(snapshot);
}

}  // namespace thumbdeck
