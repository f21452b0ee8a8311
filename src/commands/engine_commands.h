// Engine control: read and change the engine settings the mapping loop copies every cycle,
// keep the terminal shell choice in the settings file, and recording a tool's adapter mode,
// which the adapter commands share.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "engine/engine_shared.h"
#include "engine/profile.h"
#include "focus/focus_report.h"
#include "settings/settings_store.h"

namespace thumbdeck {

// What every engine command returns. Keys on the wire: "enabled", "activeProfile",
// "activeAdapterMode", "terminalVariant", "availableProfiles", "automaticProfile",
// "savedTerminalVariant", in that order. The profile and variant are those in effect: detected
// in the focused terminal while the profile is automatic, else chosen. The saved variant is the
// user's choice as the settings file keeps it, in effect wherever no shell is detected.
struct EngineStateSnapshot {
  bool enabled = true;
  Profile active_profile = Profile::Claude;
  AdapterMode active_adapter_mode = AdapterMode::Native;
  TerminalVariant terminal_variant = TerminalVariant::Unknown;
  bool automatic_profile = true;
  TerminalVariant saved_terminal_variant = TerminalVariant::Unknown;

  bool operator==(const EngineStateSnapshot&) const = default;
};

EngineStateSnapshot snapshot_of(const EngineSettings& settings);
Json to_json(const EngineStateSnapshot& snapshot);

// Sets the profile's adapter mode in the engine's settings.
void record_adapter_mode(EngineShared& engine, Profile profile, AdapterMode mode);

// The name of the event that carries a new snapshot when the focused terminal changes what is
// in effect.
inline constexpr const char* kEngineStateEvent = "engine:state";

Json get_engine_state(const EngineShared& engine);
// Pins the profile: it stays until Automatic is chosen again. Like the profile itself, the pin
// lasts for this run; the file keeps only what set_automatic_profile saved.
Result<Json> set_active_profile(EngineShared& engine, const std::string& profile_id);
// Saves the choice first. Automatic on: what the focus watcher last found in a terminal takes
// effect at once. Off: the profile in effect stays, pinned, with the saved shell; restarts keep
// it off.
Result<Json> set_automatic_profile(EngineShared& engine, SettingsStores& stores,
                                   const FocusReport& focus, bool automatic);
Json set_engine_enabled(EngineShared& engine, bool enabled);
// Saves the choice first; the engine's saved variant changes only once the file has it. The
// choice takes effect at once unless Automatic is on and the last terminal showed a shell,
// which stays in effect (a tool in that terminal runs with the new choice).
Result<Json> set_terminal_variant(EngineShared& engine, SettingsStores& stores,
                                  const FocusReport& focus, const std::string& variant_id);

}  // namespace thumbdeck
