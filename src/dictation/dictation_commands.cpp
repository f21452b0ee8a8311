/*
 * Implements the dictation commands on top of DictationState's slot. start_dictation holds the
 * slot lock from its look at the running helper through to mark_busy, so two starts cannot both
 * spawn a helper. It compares the helper's recorded arguments with those for the selected model,
 * retires an idle helper that was started for another model, spawns a helper when the slot is
 * empty, and then writes the command word.
 */
#include "dictation/dictation_commands.h"

#include <unistd.h>

#include <system_error>
#include <vector>

namespace thumbdeck {
namespace {

// The arguments after the helper's own path: the model it runs.
std::vector<std::string> model_arguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  // argv[0] is the helper's path, so the rest is either empty or {"--model", folder}, the same
  // shape as model_args in start_dictation.
  return {argv.begin() + 1, argv.end()};
}

}  // namespace

Result<Json> start_dictation(const DictationServices& services) {
  DictationState::Slot slot = services.state.lock();
  const std::optional<std::filesystem::path> model =
      services.selected_model ? services.selected_model() : std::nullopt;
  std::vector<std::string> model_args;
  if (model) model_args = {kHelperModelOption, model->string()};
  // A busy helper is kept even when the model differs, so a capture in progress is not cut off.
  if (slot.child() != nullptr && !slot.busy() && model_arguments(slot.argv()) != model_args) {
    slot.retire();
  }
  if (slot.child() == nullptr) {
    Result<std::filesystem::path> helper =
        services.locate_helper ? services.locate_helper() : helper_beside_executable();
    if (!helper) return Error{"sidecar lookup failed: " + helper.error()};
    SpawnRequest request;
    request.argv = {helper->string()};
    request.argv.insert(request.argv.end(), model_args.begin(), model_args.end());
    Result<std::unique_ptr<ChildProcess>> child = services.launcher.spawn(request);
    if (!child) return Error{"sidecar spawn failed: " + child.error()};
    // The slot records the full argv so that the next start can compare models.
    slot.adopt(std::move(*child), services.emit, request.argv);
  }
  const Status written = slot.child()->write_input("start\n");
  if (!written) return Error{"failed to start dictation: " + written.error()};
  // The helper is marked busy only after a successful write, so a failed start leaves it idle and
  // replaceable.
  slot.mark_busy();
  return Json(nullptr);
}

Result<Json> stop_dictation(DictationState& state) {
  DictationState::Slot slot = state.lock();
  if (slot.child() != nullptr) {
    const Status written = slot.child()->write_input("stop\n");
    // Busy is not cleared here; it clears when the helper reports that the capture ended.
    if (!written) return Error{"failed to stop dictation: " + written.error()};
  }
  return Json(nullptr);
}

Result<Json> dictation_capability() { return Json(true); }

Result<std::filesystem::path> find_helper_in(const std::filesystem::path& dir) {
  const std::filesystem::path helper = dir / kSpeechHelperName;
  std::error_code ec;
  // The error code swallows filesystem errors, so an unreadable folder reads the same as a missing
  // helper.
  if (!std::filesystem::is_regular_file(helper, ec) || ::access(helper.c_str(), X_OK) != 0) {
    return Error{"no executable " + std::string(kSpeechHelperName) + " in " + dir.string()};
  }
  return helper;
}

Result<std::filesystem::path> helper_beside_executable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the running executable: " + ec.message()};
  return find_helper_in(self.parent_path());
}

}  // namespace thumbdeck
