#include "adapters/adapter_flows.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "adapters/binding_plan.h"
#include "adapters/binding_removal.h"
#include "common/error_codes.h"
#include "formats/utf8.h"
#include "platform/safe_file.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr std::string_view kConfigMissing = "The installed tool config is missing.";

// The file name the backups start with: the configuration's own, or "config" when it has no
// final component that is valid text.
std::string base_name(const fs::path& config) {
  const std::string name = config.filename().string();
  if (name.empty() || find_utf8_error(name)) return "config";
  return name;
}

fs::path sibling(const fs::path& config, const std::string& suffix) {
  return config.parent_path() / (base_name(config) + suffix);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

Result<system_clock::duration> since_epoch(const AdapterFlowSetup& setup) {
  const system_clock::duration elapsed = setup.now().time_since_epoch();
  if (elapsed.count() < 0)
    return make_error("System clock error: second time provided was later than self");
  return elapsed;
}

// Whole-file read, bounded and never waiting; the error is the reason alone.
Result<std::string> read_back(const fs::path& path) {
  TD_TRY_ASSIGN(std::optional<std::string> bytes, read_regular_file(path, kMaxInspectedFileBytes));
  if (!bytes) return make_error(std::strerror(ENOENT));
  return std::move(*bytes);
}

// The last steps of a flow that writes bindings, once everything that can fail without
// touching the configuration has been checked and the undo files are in place.
struct Commit {
  const ToolFiles& files;
  // The configuration as the flow read it; nothing: there was no file.
  const std::optional<FileVersion>& before;
  const std::string& content;        // the planned configuration
  const std::string& manifest_text;  // already serialised
  std::string moved_error;           // when the configuration no longer reads as `before`
  std::string rollback_note;         // added to a failed manifest write's error
  const ReplaceSeams& seams;
};

std::optional<std::string> bytes_of(const std::optional<FileVersion>& version) {
  if (!version) return std::nullopt;
  return version->bytes;
}

// Compares the configuration once more, writes the planned content, reads it back and plans
// on it again (so that what was written still parses), then writes the manifest; when the
// manifest cannot be written, nothing could later undo the bindings, so the configuration is
// put back as it was.
Status commit(const Commit& step) {
  TD_TRY_ASSIGN(const std::optional<std::string> again,
                inspect_file(step.files.config, "tool config"));
  if (again != bytes_of(step.before)) return make_error(step.moved_error, error_code::kFileChanged);

  if (Status replaced = replace_unchanged(step.files.config, step.content, step.before,
                                          "tool config", step.seams);
      !replaced) {
    if (replaced.error_code() == error_code::kFileChanged)
      return make_error(step.moved_error, error_code::kFileChanged);
    return replaced;
  }
  TD_TRY_ASSIGN(const std::string installed, read_back(step.files.config));
  TD_TRY(plan_bindings(step.files.profile, installed));

  if (Status written = replace_file(step.files.manifest, step.manifest_text); !written) {
    if (step.before) {
      (void)replace_file(step.files.config, step.before->bytes);
    } else {
      (void)remove_file(step.files.config);
    }
    return make_error(written.error() + step.rollback_note);
  }
  return {};
}

// The file's content before installation: the backup's bytes when there was a file, else
// nothing.
Result<std::optional<std::string>> preinstall_content(const Manifest& manifest) {
  if (!manifest.original_existed) return std::optional<std::string>();
  if (!manifest.backup_path) return make_error("Adapter backup is missing from the manifest");
  TD_TRY_ASSIGN(std::optional<std::string> backup,
                inspect_file(*manifest.backup_path, "adapter backup"));
  if (!backup.has_value()) return make_error("The adapter backup is missing.");
  return backup;
}

// The current configuration for restore and repair, which replace it; absent is an error.
Result<FileVersion> current_config(const fs::path& config) {
  TD_TRY_ASSIGN(std::optional<FileVersion> current,
                inspect_for_replace(config, "current tool config"));
  if (!current.has_value()) return make_error(std::string(kConfigMissing));
  return std::move(*current);
}

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

fs::path backup_path_for(const fs::path& config, long long seconds) {
  return sibling(config, ".thumbdeck-backup-" + std::to_string(seconds));
}

fs::path snapshot_path_for(const fs::path& config, long long milliseconds) {
  return sibling(config, ".thumbdeck-backup-repair-" + std::to_string(milliseconds));
}

fs::path baseline_path_for(const fs::path& config, long long milliseconds) {
  return sibling(config, ".thumbdeck-restore-baseline-" + std::to_string(milliseconds));
}

Result<AdapterStatus> install_adapter(Profile profile, const fs::path& home,
                                      const AdapterFlowSetup& setup) {
  const std::string id(profile_id(profile));
  const CliDetection detection = detect_cli(profile, home, setup.detection);
  if (!detection.detected)
    return make_error(id + " CLI was not detected in PATH or common user install locations. Native "
                           "mode remains available.",
                      error_code::kNotInstalled);
  if (!detection.supported)
    return make_error(id + " CLI " + detection.version_text.value_or("an unreadable version") +
                          " is outside ThumbDeck's verified optimized-binding capability table. "
                          "Native mode remains available.",
                      error_code::kUnsupported);
  const std::optional<ToolFiles> files = tool_files(profile, home);
  if (!files) return make_error("Terminal does not need an optimized adapter");

  // A manifest already there: an untouched installation is left as it is, anything else is
  // refused so that the original backup is never overwritten.
  if (exists_following_links(files->manifest)) {
    TD_TRY_ASSIGN(const Manifest manifest, load_manifest(*files));
    TD_TRY_ASSIGN(const std::optional<std::string> current,
                  inspect_file(files->config, "tool config"));
    if (!current.has_value()) return make_error(std::string(kConfigMissing));
    if (fingerprint(*current) == manifest.installed_hash)
      return compute_adapter_status(*files, detection);
    return make_error(
        "The tool config changed after ThumbDeck installed its bindings. Reinstallation was "
        "blocked to preserve the original backup.");
  }

  TD_TRY_ASSIGN(const std::optional<FileVersion> original,
                inspect_for_replace(files->config, "tool config"));
  const bool existed = original.has_value();
  TD_TRY_ASSIGN(const BindingPlan plan,
                plan_bindings(profile, existed ? original->bytes : std::string()));
  if (!plan.conflicts.empty())
    return make_error("Binding conflicts prevent installation: " + join_lines(plan.conflicts),
                      error_code::kConflict);

  TD_TRY_ASSIGN(const system_clock::duration now, since_epoch(setup));
  std::optional<fs::path> backup;
  if (existed)
    backup = backup_path_for(files->config,
                             std::chrono::duration_cast<std::chrono::seconds>(now).count());

  // The manifest's text exists before anything is written: a manifest that cannot be written
  // down (a path that is not valid UTF-8) never leaves bindings behind with nothing to undo them.
  Manifest manifest;
  manifest.profile = id;
  manifest.config_path = files->config.string();
  if (backup) manifest.backup_path = backup->string();
  manifest.original_existed = existed;
  manifest.installed_hash = fingerprint(plan.content);
  Result<std::string> text = serialize_manifest(manifest);
  if (!text) return make_error("Could not serialize adapter manifest: " + text.error());

  if (backup) TD_TRY(replace_file(*backup, original->bytes));

  std::string moved =
      "The tool config changed while ThumbDeck was preparing the adapter. Installation was "
      "cancelled.";
  if (backup) moved += " The original backup remains at " + backup->string() + ".";
  moved += " Try again.";
  TD_TRY(commit({*files, original, plan.content, *text, std::move(moved), "", setup.config_write}));
  return compute_adapter_status(*files, detection);
}

Result<AdapterStatus> restore_adapter(Profile profile, const fs::path& home,
                                      const AdapterFlowSetup& setup) {
  const std::optional<ToolFiles> files = tool_files(profile, home);
  if (!files) return make_error(std::string(kTerminalHasNoManifest));
  TD_TRY_ASSIGN(const Manifest manifest, load_manifest(*files));
  TD_TRY_ASSIGN(const FileVersion current, current_config(files->config));
  TD_TRY_ASSIGN(const std::optional<std::string> preinstall, preinstall_content(manifest));

  const std::optional<FileVersion> expected = current;
  const auto write = [&](const std::string& bytes) {
    return replace_unchanged(files->config, bytes, expected, "current tool config",
                             setup.config_write);
  };
  if (fingerprint(current.bytes) == manifest.installed_hash) {
    if (manifest.original_existed) {
      TD_TRY(write(*preinstall));
    } else if (Status removed = remove_unchanged(files->config, current, "current tool config",
                                                 setup.config_write);
               !removed) {
      if (removed.error_code() == error_code::kFileChanged) return std::move(removed).failure();
      return make_error("Could not remove ThumbDeck-created config: " + removed.error());
    }
  } else {
    TD_TRY_ASSIGN(const std::string kept, remove_bindings(profile, current.bytes, preinstall));
    TD_TRY(write(kept));
  }
  if (Status removed = remove_file(files->manifest); !removed)
    return make_error("Could not remove adapter manifest: " + removed.error());
  return compute_adapter_status(*files, detect_cli(profile, home, setup.detection));
}

Result<AdapterStatus> repair_adapter(Profile profile, const fs::path& home,
                                     const AdapterFlowSetup& setup) {
  const CliDetection detection = detect_cli(profile, home, setup.detection);
  if (!detection.supported)
    return make_error(
        "This CLI version is outside ThumbDeck's verified optimized-binding capability table. "
        "Native mode remains available.");
  const std::optional<ToolFiles> files = tool_files(profile, home);
  if (!files) return make_error(std::string(kTerminalHasNoManifest));
  TD_TRY_ASSIGN(const Manifest old_manifest, load_manifest(*files));
  TD_TRY_ASSIGN(const FileVersion current, current_config(files->config));
  TD_TRY_ASSIGN(const std::optional<std::string> preinstall, preinstall_content(old_manifest));

  TD_TRY_ASSIGN(const std::string baseline, remove_bindings(profile, current.bytes, preinstall));
  TD_TRY_ASSIGN(const BindingPlan plan, plan_bindings(profile, baseline));
  if (!plan.conflicts.empty())
    return make_error("Binding conflicts prevent repair: " + join_lines(plan.conflicts),
                      error_code::kConflict);

  TD_TRY_ASSIGN(const system_clock::duration now, since_epoch(setup));
  const long long millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const fs::path snapshot = snapshot_path_for(files->config, millis);
  const fs::path baseline_path = baseline_path_for(files->config, millis);

  // As for install: the new manifest's text first, so a failure leaves every file as it was.
  Manifest manifest;
  manifest.profile = std::string(profile_id(profile));
  manifest.config_path = files->config.string();
  manifest.backup_path = baseline_path.string();
  manifest.original_existed = old_manifest.original_existed || !baseline.empty();
  manifest.installed_hash = fingerprint(plan.content);
  Result<std::string> text = serialize_manifest(manifest);
  if (!text) return make_error("Could not serialize repaired adapter manifest: " + text.error());

  TD_TRY(replace_file(snapshot, current.bytes));
  TD_TRY(replace_file(baseline_path, baseline));

  const std::optional<FileVersion> before = current;
  TD_TRY(commit({*files, before, plan.content, *text,
                 "The tool config changed while ThumbDeck was preparing the repair. Repair was "
                 "cancelled; the safety snapshot remains at " +
                     snapshot.string() + ". Try again.",
                 ". The tool config was rolled back; the safety snapshot remains at " +
                     snapshot.string() + ".",
                 setup.config_write}));
  return compute_adapter_status(*files, detection);
}

}  // namespace thumbdeck
