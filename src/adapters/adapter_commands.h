// The bodies of the four tool-adapter commands, ready to be registered: each takes its
// command's decoded arguments (the command table declares and decodes them, like every other
// command's) and answers with its JSON result or one error text. Everything
// they need from outside is handed in, so they run the same under the window, the dev host
// and the tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/catalogue.h"
#include "adapters/cli_detection.h"
#include "adapters/detection_cache.h"
#include "common/json.h"
#include "common/result.h"
#include "domain/profile_ids.h"
#include "platform/process.h"

namespace thumbdeck {

struct AdapterCommandSetup {
  EnvironmentLookup environment = process_environment();  // HOME, USERPROFILE, PATH, SHELL
  std::shared_ptr<ProcessLauncher> processes;
  // Records a profile's adapter mode in the engine's settings.
  std::function<void(Profile, AdapterMode)> record_mode;
  std::chrono::milliseconds probe_limit = kProbeTimeLimit;
  std::vector<std::filesystem::path> system_directories = DetectionSetup{}.system_directories;
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

class AdapterCommands {
 public:
  explicit AdapterCommands(AdapterCommandSetup setup) : setup_(std::move(setup)) {}

  // `get_tool_adapter_statuses`: the array of four statuses. The tools' answers are remembered
  // by executable (detection_cache.h), so a repeat status runs no tool whose file is
  // unchanged; `refresh` asks every tool again.
  Result<Json> get_statuses(bool refresh) const;
  // JSON converts to bool implicitly: arguments are decoded by the command table, not here.
  Result<Json> get_statuses(const Json&) const = delete;
  // `install_tool_adapter`, `repair_tool_adapter`, `restore_tool_adapter`, for the profile id
  // "profileId" (an unknown one: "Unknown profile id: …"). Flows on the adapters' files run one
  // at a time, whichever thread calls them.
  Result<Json> install(const std::string& profile_id);
  Result<Json> repair(const std::string& profile_id);
  Result<Json> restore(const std::string& profile_id);

 private:
  DetectionSetup detection_setup() const;
  template <class Flow>
  Result<Json> run_flow(const std::string& profile_id, Flow flow);

  AdapterCommandSetup setup_;
  std::mutex flows_;
  // Shared by statuses and flows; it locks itself.
  std::unique_ptr<DetectionCache> cache_ = std::make_unique<DetectionCache>();
};

}  // namespace thumbdeck
