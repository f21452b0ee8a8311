#include "adapters/adapter_commands.h"

#include "adapters/adapter_flows.h"
#include "adapters/adapter_status.h"

namespace thumbdeck {
namespace {

Result<Profile> profile_argument(const Json& args) {
  const auto it = args.is_object() ? args.find("profileId") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_string())
    return make_error("invalid args `profileId` for command: expected a string");
  return parse_profile_id(it->get<std::string>());
}

// The optional "refresh" flag of a status request.
Result<bool> refresh_argument(const Json& args) {
  if (!args.is_object()) return false;
  const auto it = args.find("refresh");
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return make_error(
        "invalid args `refresh` for command `get_tool_adapter_statuses`: expected a boolean");
  return it->get<bool>();
}

}  // namespace

DetectionSetup AdapterCommands::detection_setup() const {
  DetectionSetup detection;
  detection.environment = setup_.environment;
  detection.launcher = setup_.processes.get();
  detection.cache = cache_.get();
  detection.time_limit = setup_.probe_limit;
  detection.system_directories = setup_.system_directories;
  return detection;
}

Result<Json> AdapterCommands::get_statuses(const Json& args) const {
  const Result<bool> refresh = refresh_argument(args);
  if (!refresh) return make_error(refresh.error());
  Result<std::filesystem::path> home = home_directory(setup_.environment);
  if (!home) return make_error(home.error());
  if (*refresh) cache_->forget_all();
  const std::array<CliDetection, 4> detections = detect_all(*home, detection_setup());
  Json statuses = Json::array();
  for (std::size_t i = 0; i < kAllProfiles.size(); ++i) {
    const AdapterStatus status = compute_adapter_status(kAllProfiles[i], *home, detections[i]);
    if (setup_.record_mode) setup_.record_mode(status.profile, status.mode);
    statuses.push_back(adapter_status_json(status));
  }
  return statuses;
}

template <class Flow>
Result<Json> AdapterCommands::run_flow(const Json& args, Flow flow) {
  Result<Profile> profile = profile_argument(args);
  if (!profile) return make_error(profile.error());
  Result<std::filesystem::path> home = home_directory(setup_.environment);
  if (!home) return make_error(home.error());
  AdapterFlowSetup flow_setup;
  flow_setup.detection = detection_setup();
  flow_setup.now = setup_.now;
  Result<AdapterStatus> status = [&] {
    std::lock_guard lock(flows_);
    return flow(*profile, *home, flow_setup);
  }();
  if (!status) return make_error(status.error());
  if (setup_.record_mode) setup_.record_mode(status->profile, status->mode);
  return adapter_status_json(*status);
}

Result<Json> AdapterCommands::install(const Json& args) { return run_flow(args, install_adapter); }
Result<Json> AdapterCommands::repair(const Json& args) { return run_flow(args, repair_adapter); }
Result<Json> AdapterCommands::restore(const Json& args) { return run_flow(args, restore_adapter); }

}  // namespace thumbdeck
