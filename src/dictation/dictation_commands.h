// The three dictation commands, as plain bodies for the command table: `start_dictation`,
// `stop_dictation` (no arguments, resolve with null) and `dictation_capability` (resolves with
// true). They start the speech helper on first use, through the child-process seam, and pass
// the page's start and stop to it as command words; the helper's messages come back as
// "dictation:message" events through the state's relay.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "common/json.h"
#include "common/result.h"
#include "dictation/dictation_state.h"
#include "platform/process.h"

namespace thumbdeck {

inline constexpr const char* kSpeechHelperName = "thumbdeck-stt";
// Command names; none takes arguments.
inline constexpr const char* kStartDictationCommand = "start_dictation";
inline constexpr const char* kStopDictationCommand = "stop_dictation";
inline constexpr const char* kDictationCapabilityCommand = "dictation_capability";

// Where the helper is; the error text says why it is not there.
using HelperLocator = std::function<Result<std::filesystem::path>()>;
// The folder of the speech model the helper should load (the selected one, when it is ready);
// nothing: the helper's basic recognizer.
using ModelLocator = std::function<std::optional<std::filesystem::path>()>;
inline constexpr const char* kHelperModelOption = "--model";

struct DictationServices {
  DictationState& state;
  ProcessLauncher& launcher;
  DictationEmitter emit;        // e.g. forwarding to the app's EventSink
  HelperLocator locate_helper;  // empty: helper_beside_executable
  ModelLocator selected_model;  // empty: no model
};

// Spawns the helper when the slot is empty, with "--model <folder>" when a model is ready, then
// writes "start\n". An idle helper started for another model is told "quit" and replaced
// first. Errors: "sidecar lookup failed: …", "sidecar spawn failed: …", "failed to start
// dictation: …".
Result<Json> start_dictation(const DictationServices& services);
// Writes "stop\n" to a running helper; nothing when there is none. Error: "failed to stop
// dictation: …".
Result<Json> stop_dictation(DictationState& state);
// Always true: permission outcomes reach the page through the helper's own messages.
Result<Json> dictation_capability();

// The helper in `dir`, when it is an executable file there.
Result<std::filesystem::path> find_helper_in(const std::filesystem::path& dir);
// The helper installed beside the running executable (Linux: /proc/self/exe; macOS would ask
// _NSGetExecutablePath).
Result<std::filesystem::path> helper_beside_executable();

}  // namespace thumbdeck
