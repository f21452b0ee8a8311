/*
 * Renders a Detection as text and, while the profile is automatic, writes its profile and terminal
 * variant into the engine settings, reporting any change.
 */
#include "focus/detection.h"

#include "engine/engine_shared.h"

namespace thumbdeck {

std::string describe(const Detection& detection) {
  if (detection.terminal.empty()) return detection.program;
  return detection.program + " in " + detection.terminal;
}

bool apply_detection(EngineSettings& settings, const Detection& detection) {
  if (!settings.automatic_profile) return false;
  // A tool takes the user's saved variant; only the terminal profile takes the detected one.
  const TerminalVariant variant =
      detection.profile == Profile::Terminal ? detection.variant : settings.saved_terminal_variant;
  const bool changed =
      settings.active_profile != detection.profile || settings.terminal_variant != variant;
  settings.active_profile = detection.profile;
  settings.terminal_variant = variant;
  return changed;
}

}  // namespace thumbdeck
