// Start-up of the core, the same whichever shell runs it, in a fixed order: engine object,
// plug-in facilities (settings stores), the services the commands use (dictation state, tool
// adapters, the focus report), dispatcher with every command bound to them; then,
// the speech model store (its catalogue: the compiled-in one, or the file the shell or
// THUMBDECK_MODEL_CATALOGUE names); when the shell calls setup(), settings restored, gamepad
// library initialised, engine thread started, focus watcher started. The engine thread belongs to
// the Application: destroying it asks the thread to stop, which ends any wait at once, and joins
// it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "adapters/adapter_commands.h"
#include "app/app_host.h"
#include "app/controller_change_notice.h"
#include "commands/dispatcher.h"
#include "common/event_sink.h"
#include "dictation/dictation_state.h"
#include "engine/engine_shared.h"
#include "focus/focus_report.h"
#include "focus/focus_watcher.h"
#include "platform/platform.h"
#include "settings/settings_store.h"
#include "speech_models/model_store.h"

namespace thumbdeck {

class Application final : public AppHost {
 public:
  // Nothing here touches files or the controller yet. `events` is the shell's.
  // `model_catalogue` replaces the compiled-in speech model catalogue (nothing: the file
  // THUMBDECK_MODEL_CATALOGUE names, if any).
  Application(PlatformServices platform, EventSink& events, std::filesystem::path data_dir,
              std::optional<std::filesystem::path> model_catalogue = std::nullopt);
  // Stops the engine thread and waits for it.
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void invoke(const std::string& command, const Json& args, ReplyCallback done) override;
  Status setup() override;
  bool starts_minimized() override;
  void observe_controller_text(ControllerTextObserver observer) override {
    engine_->observe_text(std::move(observer));
  }
  const std::string& platform_name() const override { return platform_.platform_name; }

  Dispatcher& dispatcher() { return dispatcher_; }
  SettingsStores& stores() { return stores_; }
  FocusReport& focus() { return *focus_; }
  DictationState& dictation() { return dictation_; }
  speech_models::ModelStoreHolder& speech_models() { return speech_models_; }
  const std::shared_ptr<EngineShared>& engine() const { return engine_; }

 private:
  void restore_terminal_variant(const SettingsStore& store);
  void start_engine();
  void restore_automatic_profile(const SettingsStore& store);
  void start_focus_watcher();

  std::shared_ptr<EngineShared> engine_;
  PlatformServices platform_;
  SettingsStores stores_;
  EventSink& events_;
  DictationState dictation_;
  // The tool adapters' command bodies (detection, status, install / repair / restore).
  AdapterCommands adapters_;
  // What the focus watcher last found in the focused window; the watcher writes it.
  std::shared_ptr<FocusReport> focus_ = std::make_shared<FocusReport>();
  // The speech models and their downloads; its thread stops (a download cancelled, its part
  // file kept) before the dictation state it notifies goes away.
  speech_models::ModelStoreHolder speech_models_;
  Dispatcher dispatcher_;
  ControllerChangeNotice controller_notice_;
  // Last, so they stop before anything they report to or touch goes away.
  std::unique_ptr<FocusWatcher> focus_watcher_;
  std::jthread engine_thread_;
};

// Reads the data directory from the environment, or reports why it cannot.
Result<std::filesystem::path> default_data_dir();

}  // namespace thumbdeck
