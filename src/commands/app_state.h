// The application's managed state, as command bodies receive it: built once at start-up and
// shared by every command, whichever shell runs the app.
#pragma once

#include <memory>

#include "adapters/adapter_commands.h"
#include "dictation/dictation_state.h"
#include "engine/engine_shared.h"
#include "focus/focus_report.h"

namespace thumbdeck {

class EventSink;
class SettingsStores;
struct PlatformServices;

struct AppState {
  std::shared_ptr<EngineShared> engine;
  std::shared_ptr<DictationState> dictation;
  SettingsStores* stores = nullptr;
  EventSink* events = nullptr;
  const PlatformServices* platform = nullptr;
  // The tool adapters' command bodies (detection, status, install / repair / restore).
  std::shared_ptr<AdapterCommands> adapters;
  // What the focus watcher last found in the focused window.
  std::shared_ptr<FocusReport> focus = std::make_shared<FocusReport>();
};

}  // namespace thumbdeck
