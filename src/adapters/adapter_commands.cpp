/*
 * Answers the adapter commands as JSON. get_statuses detects every tool once and converts each
 * profile's computed status. install, repair and restore share run_flow, which resolves the
 * profile and home, runs one flow under the flows_ mutex and reports the resulting status. Both
 * paths pass each status's mode to record_mode when one is set.
 */
#include "adapters/adapter_commands.h"

#include "adapters/adapter_flows.h"
#include "adapters/adapter_status.h"

namespace thumbdeck {

DetectionSetup AdapterCommands::detection_setup() const {
  DetectionSetup detection;
  detection.environment = setup_.environment;
  detection.launcher = setup_.processes.get();
  detection.cache = cache_.get();
  detection.time_limit = setup_.probe_limit;
  detection.system_directories = setup_.system_directories;
  return detection;
}

Result<Json> AdapterCommands::get_statuses(bool refresh) const {
  TD_TRY_ASSIGN(const std::filesystem::path home, home_directory(setup_.environment));
  // Emptying the cache first means every tool is asked again rather than answered from remembered
  // results.
  if (refresh) cache_->forget_all();
  const std::array<CliDetection, 4> detections = detect_all(home, detection_setup());
  Json statuses = Json::array();
  for (std::size_t i = 0; i < kAllProfiles.size(); ++i) {
    // The i-th detection is paired with the i-th entry of kAllProfiles, so both must list profiles
    // in the same order.
    const AdapterStatus status = compute_adapter_status(kAllProfiles[i], home, detections[i]);
    if (setup_.record_mode) setup_.record_mode(status.profile, status.mode);
    statuses.push_back(adapter_status_json(status));
  }
  return statuses;
}

template <class Flow>
Result<Json> AdapterCommands::run_flow(const std::string& profile_id, Flow flow) {
  TD_TRY_ASSIGN(const Profile profile, parse_profile_id(profile_id));
  TD_TRY_ASSIGN(const std::filesystem::path home, home_directory(setup_.environment));
  AdapterFlowSetup flow_setup;
  flow_setup.detection = detection_setup();
  flow_setup.now = setup_.now;
  // Only the flow itself holds flows_. The profile and home checks before it and the mode
  // recording after it run unlocked, so an unknown id fails without waiting on another flow.
  const auto run_alone = [&] {
    std::lock_guard lock(flows_);
    return flow(profile, home, flow_setup);
  };
  TD_TRY_ASSIGN(const AdapterStatus status, run_alone());
  if (setup_.record_mode) setup_.record_mode(status.profile, status.mode);
  return adapter_status_json(status);
}

Result<Json> AdapterCommands::install(const std::string& profile_id) {
  return run_flow(profile_id, install_adapter);
}
Result<Json> AdapterCommands::repair(const std::string& profile_id) {
  return run_flow(profile_id, repair_adapter);
}
Result<Json> AdapterCommands::restore(const std::string& profile_id) {
  return run_flow(profile_id, restore_adapter);
}

}  // namespace thumbdeck
