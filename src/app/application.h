// Start-up and the managed state shared by the window app and the dev host, built in a
// fixed order: engine object, plug-in facilities, managed state, dispatcher; then the setup
// step (settings restored, gamepad library initialised, engine thread started).
#pragma once

#include <filesystem>
#include <memory>

#include "app/settings_store.h"
#include "commands/app_context.h"
#include "commands/dispatcher.h"
#include "commands/event_sink.h"
#include "platform/platform.h"

namespace thumbdeck {

struct AppConfig {
  static constexpr const char* kProductName = "Thumbdeck";
  static constexpr const char* kVersion = "0.1.2";
  static constexpr const char* kWindowLabel = "main";
  static constexpr const char* kWindowTitle = "Thumbdeck";
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 800;
  static constexpr int kMinWidth = 800;
  static constexpr int kMinHeight = 500;
};

class Application {
 public:
  // Run steps 1 to 5: nothing here touches files or the controller yet.
  Application(PlatformServices platform, EventSink& events, std::filesystem::path data_dir);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The one-time setup step. A failure is fatal for the caller ("Failed to setup app: ...").
  Status setup();

  Dispatcher& dispatcher() { return dispatcher_; }
  AppContext& context() { return context_; }
  const PlatformServices& platform() const { return platform_; }
  const std::shared_ptr<EngineShared>& engine() const { return engine_; }

 private:
  void restore_terminal_variant(const SettingsStore& store);
  void start_engine();

  std::shared_ptr<EngineShared> engine_;
  PlatformServices platform_;
  SettingsStores stores_;
  AppContext context_;
  Dispatcher dispatcher_;
};

// Reads the data directory from the environment, or reports why it cannot.
Result<std::filesystem::path> default_data_dir();

}  // namespace thumbdeck
