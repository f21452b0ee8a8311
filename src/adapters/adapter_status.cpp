/*
 * Builds a tool profile's adapter status and its JSON form. detected_status fills in what
 * detection alone gives, including the capability state. The ToolFiles overload of
 * compute_adapter_status then adds what the config file and manifest say: the plan's preview and
 * conflicts, whether an installation exists, and whether the file still has the fingerprint
 * recorded when it was installed. From these it chooses the mode, the repairable flag and the
 * message. A profile with no tool files gets only the detected part and a fixed message.
 */
#include "adapters/adapter_status.h"

#include "adapters/binding_plan.h"
#include "platform/safe_file.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

// The first matching case wins. Terminal is native whatever was detected, a supported CLI is
// optimized, a detected but unsupported CLI falls back, and an undetected one is native.
void set_capabilities(AdapterStatus& status, Profile profile, const CliDetection& detection) {
  if (profile == Profile::Terminal) {
    status.capability_state = "native";
    status.capabilities = {"native-shell"};
  } else if (detection.supported) {
    status.capability_state = "optimized";
    status.capabilities = {"native-mapping", "optimized-bindings"};
  } else if (detection.detected) {
    status.capability_state = "fallback";
    status.capabilities = {"native-mapping", "version-sensitive-actions-unavailable"};
  } else {
    status.capability_state = "native";
    status.capabilities = {"native-mapping"};
  }
}

// Without a manifest, the message says why installation is unavailable, checking detection, then
// version parsing, then support, then conflicts. With a manifest, it separates an intact supported
// install from an edited one; an unsupported CLI gets one message whether or not the file changed.
std::string message_for(bool manifest, bool unchanged, const CliDetection& detection,
                        const BindingPlan& plan) {
  if (!manifest) {
    if (!detection.detected)
      return "CLI not detected in PATH or common user install locations. Native mappings remain "
             "available; optimized installation is disabled.";
    if (!detection.parsed_version)
      return "CLI detected, but its version could not be evaluated. Native mappings remain "
             "available; optimized installation is disabled.";
    if (!detection.supported)
      return "This CLI predates ThumbDeck's verified keybinding API. Native mappings remain "
             "available; update the CLI to enable optimized bindings.";
    if (!plan.conflicts.empty()) return "Resolve the listed conflicts before installing.";
    return "Native mode is active. Review the exact bindings before installing.";
  }
  if (detection.supported && unchanged) return "Optimized bindings are installed.";
  if (detection.supported)
    return "The config changed after installation. Native mode is active; removal will preserve "
           "unrelated edits.";
  return "Bindings are installed, but this CLI version is outside ThumbDeck's verified capability "
         "table. Native mode is active until the CLI is updated or the adapter is migrated.";
}

// What the detection says, before the files are read.
AdapterStatus detected_status(Profile profile, const CliDetection& detection) {
  AdapterStatus status;
  status.profile = profile;
  status.detected = detection.detected;
  status.version = detection.version_text;
  status.executable_path = detection.executable_path;
  set_capabilities(status, profile, detection);
  return status;
}

// Absent text becomes JSON null rather than an empty string, so the two stay distinct.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// Every key is written on each call, with absent optionals as null, so the answer always carries
// the same fifteen keys.
Json adapter_status_json(const AdapterStatus& status) {
  Json j;
  j["profile"] = profile_id(status.profile);
  j["mode"] = adapter_mode_id(status.mode);
  j["supported"] = status.supported;
  j["detected"] = status.detected;
  j["version"] = optional_text(status.version);
  j["executablePath"] = optional_text(status.executable_path);
  j["capabilityState"] = status.capability_state;
  j["capabilities"] = status.capabilities;
  j["installed"] = status.installed;
  j["repairable"] = status.repairable;
  j["configPath"] = status.config_path;
  j["backupPath"] = optional_text(status.backup_path);
  j["preview"] = status.preview;
  j["conflicts"] = status.conflicts;
  j["message"] = status.message;
  return j;
}

AdapterStatus compute_adapter_status(Profile profile, const fs::path& home,
                                     const CliDetection& detection) {
  // Only a profile with tool files is read from disk. Otherwise the status keeps its detection
  // fields and defaults for the rest.
  if (const std::optional<ToolFiles> files = tool_files(profile, home))
    return compute_adapter_status(*files, detection);
  AdapterStatus status = detected_status(profile, detection);
  status.message = "Terminal already uses the universal native mapping.";
  return status;
}

AdapterStatus compute_adapter_status(const ToolFiles& files, const CliDetection& detection) {
  const Profile profile = files.profile;
  AdapterStatus status = detected_status(profile, detection);
  status.supported = detection.supported;

  status.config_path = files.config.string();
  Result<std::optional<std::string>> current = inspect_file(files.config, "tool config");
  // A missing config is planned as empty text. A failed read becomes a failed plan carrying the
  // read's error, so it surfaces below as the sole conflict and the message.
  Result<BindingPlan> plan = current ? plan_bindings(profile, current->value_or(std::string()))
                                     : Result<BindingPlan>(make_error(current.error()));

  // Any load failure, a missing manifest included, reads as no installation here.
  Result<Manifest> manifest = load_manifest(files);
  const bool installed = manifest.ok();
  // For example, a config deleted after installation counts as installed but not unchanged, so
  // with a supported CLI it reads as repairable.
  const bool unchanged = installed && current && current->has_value() &&
                         fingerprint(**current) == manifest->installed_hash;

  if (!plan) {
    status.conflicts = {plan.error()};
    status.message = plan.error();
  } else {
    status.preview = plan->preview;
    status.conflicts = plan->conflicts;
    status.message = message_for(installed, unchanged, detection, *plan);
  }
  // An intact installation with an unsupported CLI stays native and is not repairable, since
  // repairable also requires support.
  status.mode = unchanged && detection.supported ? AdapterMode::Optimized : AdapterMode::Native;
  status.installed = installed;
  status.repairable = installed && detection.supported && !unchanged;
  if (installed) status.backup_path = manifest->backup_path;
  return status;
}

}  // namespace thumbdeck
