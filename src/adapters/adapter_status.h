// The adapter status the interface reads for each profile: what was detected, what state the
// tool's key-binding file is in relative to this program's installation, the bindings an
// installation would add, and one sentence for the user. Computed afresh from disk and from
// a live probe every time; a read, parse or probe problem is folded into the record.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "adapters/catalogue.h"
#include "adapters/cli_detection.h"
#include "common/json.h"
#include "domain/profile_ids.h"

namespace thumbdeck {

struct AdapterStatus {
  Profile profile = Profile::Claude;
  AdapterMode mode = AdapterMode::Native;
  bool supported = false;
  bool detected = false;
  std::optional<std::string> version;
  std::optional<std::string> executable_path;
  std::string capability_state;
  std::vector<std::string> capabilities;
  bool installed = false;
  bool repairable = false;
  std::string config_path;
  std::optional<std::string> backup_path;
  std::vector<std::string> preview;
  std::vector<std::string> conflicts;
  std::string message;
};

// The record's JSON object, with its keys in their fixed order.
Json adapter_status_json(const AdapterStatus& status);

// The status of one profile from a detection already made.
AdapterStatus compute_adapter_status(Profile profile, const std::filesystem::path& home,
                                     const CliDetection& detection);
// The same for a tool whose files are already resolved.
AdapterStatus compute_adapter_status(const ToolFiles& files, const CliDetection& detection);

}  // namespace thumbdeck
