// Installing, repairing and restoring a tool's optimized bindings. Each flow keeps what it
// needs to undo its work (a backup of the file as it was, or a snapshot and a baseline for a
// repair, and the manifest that records them), compares the file once more just before writing
// and again immediately before the rename, stops if it moved, and never deletes a backup. A
// configuration that a replacement would harm (other hard links, read-only, another user's) is
// refused before anything is written.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "adapters/adapter_status.h"
#include "adapters/cli_detection.h"
#include "common/result.h"
#include "platform/safe_file.h"

namespace thumbdeck {

struct AdapterFlowSetup {
  DetectionSetup detection;
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
  // Where tests make another program write the configuration while it is being replaced.
  ReplaceSeams config_write;
};

// Each returns the profile's status after the change, or the first failure's text.
Result<AdapterStatus> install_adapter(Profile profile, const std::filesystem::path& home,
                                      const AdapterFlowSetup& setup);
Result<AdapterStatus> repair_adapter(Profile profile, const std::filesystem::path& home,
                                     const AdapterFlowSetup& setup);
Result<AdapterStatus> restore_adapter(Profile profile, const std::filesystem::path& home,
                                      const AdapterFlowSetup& setup);

// "{name}.thumbdeck-backup-{seconds}" and the repair's snapshot and baseline names, next to
// the configuration file.
std::filesystem::path backup_path_for(const std::filesystem::path& config, long long seconds);
std::filesystem::path snapshot_path_for(const std::filesystem::path& config,
                                        long long milliseconds);
std::filesystem::path baseline_path_for(const std::filesystem::path& config,
                                        long long milliseconds);

}  // namespace thumbdeck
