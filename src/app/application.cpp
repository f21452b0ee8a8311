#include "app/application.h"

#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/app_paths.h"
#include "commands/command_table.h"
#include "commands/engine_commands.h"
#include "commands/system_commands.h"
#include "engine/engine_loop.h"
#include "focus/proc_walk.h"
#include "focus/tmux_query.h"
#include "settings/settings_keys.h"

namespace thumbdeck {
namespace {

constexpr const char* kEngineThreadName = "thumbdeck-mapping-engine";

// The adapter commands record each status's mode in the engine's settings.
AdapterCommandSetup adapter_setup(const std::shared_ptr<EngineShared>& engine,
                                  const PlatformServices& platform) {
  AdapterCommandSetup setup;
  setup.processes = platform.processes;
  setup.record_mode = [engine](Profile profile, AdapterMode mode) {
    record_adapter_mode(*engine, profile, mode);
  };
  return setup;
}

// The speech model store over `<data>/models`, the selection kept in the settings file; a
// change of the model the helper should run retires an idle helper.
speech_models::ModelStoreHolder make_model_store(
    const std::filesystem::path& data_dir, std::optional<std::filesystem::path> catalogue_file,
    SettingsStores& stores, EventSink& events, DictationState& dictation) {
  namespace sm = speech_models;
  if (!catalogue_file) catalogue_file = sm::catalogue_override_from_environment();
  Result<sm::Catalogue> catalogue = sm::load_catalogue(catalogue_file);
  if (!catalogue) {
    std::cerr << "🎤 " << catalogue.error() << std::endl;
    return {nullptr, catalogue.error()};
  }
  sm::ModelStoreSetup setup;
  setup.catalogue = std::move(catalogue).value();
  setup.models_dir = data_dir / sm::kModelsFolderName;
  setup.read_selection = [&stores]() -> std::optional<std::string> {
    auto store = stores.open(kSettingsFileName);
    if (!store) return std::nullopt;
    const auto value = (*store)->get(kSpeechModelKey);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  setup.write_selection = [&stores](const std::string& id) -> Status {
    TD_TRY_ASSIGN(const auto store, stores.open(kSettingsFileName));
    store->set(kSpeechModelKey, id);
    if (const Status saved = store->save(); !saved)
      return make_error("Could not save the speech model choice: " + saved.error());
    return {};
  };
  setup.changed = [&events](const Json& record) {
    events.emit(sm::kSpeechModelChangedEvent, record);
  };
  setup.selected_model_changed = [&dictation] { dictation.retire_idle_helper(); };
  return {std::make_unique<sm::ModelStore>(std::move(setup)), {}};
}

}  // namespace

Application::Application(PlatformServices platform, EventSink& events,
                         std::filesystem::path data_dir,
                         std::optional<std::filesystem::path> model_catalogue)
    : engine_(std::make_shared<EngineShared>(ControllerState{})),
      platform_(std::move(platform)),
      stores_(data_dir, &events),
      events_(events),
      adapters_(adapter_setup(engine_, platform_)),
      speech_models_(
          make_model_store(data_dir, std::move(model_catalogue), stores_, events, dictation_)),
      controller_notice_(events) {
  register_all_commands(dispatcher_, {*engine_, dictation_, stores_, events_, platform_, adapters_,
                                      *focus_, speech_models_});
  engine_->set_change_listener([this] { controller_notice_.record_changed(); });
}

Application::~Application() {
  if (engine_thread_.joinable()) {
    engine_thread_.request_stop();
    engine_thread_.join();
  }
  engine_->set_change_listener(nullptr);
}

void Application::invoke(const std::string& command, const Json& args, ReplyCallback done) {
  dispatcher_.invoke(command, args, std::move(done));
}

Status Application::setup() {
  TD_TRY_ASSIGN(const auto store, stores_.open(kSettingsFileName));
  restore_terminal_variant(*store);
  restore_input_tuning(*store, *engine_);
  start_engine();
  // The profile follows the focused terminal: the choice restored, then the watcher started.
  restore_automatic_profile(*store);
  start_focus_watcher();
  return {};
}

bool Application::starts_minimized() {
  auto store = stores_.open(kSettingsFileName);
  return store && stored_start_minimized(**store);
}

void Application::restore_terminal_variant(const SettingsStore& store) {
  const auto saved = store.get(kTerminalVariantKey);
  if (!saved || !saved->is_string()) return;
  const auto variant = parse_terminal_variant(saved->get<std::string>());
  if (!variant) return;
  engine_->update_settings([&](EngineSettings& s) {
    s.terminal_variant = *variant;
    s.saved_terminal_variant = *variant;
  });
}

void Application::start_engine() {
  if (!platform_.open_gamepad) {
    std::cerr << "🎮 Failed to initialise the gamepad library, mapping engine disabled: "
                 "no gamepad library on this platform"
              << std::endl;
    return;
  }
  auto gamepad = platform_.open_gamepad();
  if (!gamepad) {
    std::cerr << "🎮 Failed to initialise the gamepad library, mapping engine disabled: "
              << gamepad.error() << std::endl;
    return;
  }
  std::cout << "🎮 Gamepad library initialised" << std::endl;
  for (const auto& info : (*gamepad)->controllers()) {
    std::cout << "🎮 Found gamepad at startup: " << info.id << " - " << info.name
              << " (connected: " << (info.connected ? "true" : "false") << ")" << std::endl;
  }
  try {
    engine_thread_ = std::jthread(
        [gamepad = std::move(gamepad).value(), engine = engine_, open_input = platform_.open_input,
         name_thread = platform_.name_current_thread](std::stop_token stop) mutable {
          if (name_thread) name_thread(kEngineThreadName);
          run_mapping_engine(std::move(gamepad), std::move(engine), std::move(open_input),
                             std::move(stop));
        });
  } catch (const std::system_error&) {
    std::cerr << "failed to spawn mapping engine thread" << std::endl;
    std::abort();
  }
}

// Automatic unless the file says false; anything else there is ignored.
void Application::restore_automatic_profile(const SettingsStore& store) {
  const auto saved = store.get(kAutomaticProfileKey);
  if (!saved || !saved->is_boolean()) return;
  engine_->update_settings([&](EngineSettings& s) { s.automatic_profile = saved->get<bool>(); });
}

// Without a window query, or on a desktop that tells nobody which window is focused, there is
// no focused window to follow (and no reason to wake up for it).
void Application::start_focus_watcher() {
  if (!platform_.frontmost_app || platform_.window_context_unavailable) return;
  // The walker and what its last answer rests on, both used on the watcher's thread only.
  struct Walk {
    ProcWalker walker;
    WalkMarks marks;
  };
  auto walk = std::make_shared<Walk>(
      Walk{ProcWalker(ProcRoots{}, tmux_pane_query(platform_.processes)), {}});
  FocusWatcherSetup setup;
  setup.frontmost = platform_.frontmost_app;
  setup.changes = platform_.window_changes;
  setup.detect = [walk](const FrontmostApp& app) {
    walk->marks.clear();
    return app.pid ? walk->walker.detect(*app.pid, &walk->marks) : detect_from_title(app);
  };
  // A tool started or quit shows in the terminal's foreground group at once: checked every
  // 200 ms for a few small reads, with the whole walk for what the check misses once a second
  // while the finding is fresh, then every 4 seconds (under tmux a walk may run the tmux program).
  setup.unchanged = [walk] { return walk->walker.still_stands(walk->marks); };
  setup.look_interval = std::chrono::seconds(1);
  setup.quiet_look_interval = std::chrono::seconds(4);
  setup.found = [engine = engine_, report = focus_,
                 events = &events_](const FocusFinding& finding) {
    report->set(finding);
    if (!finding.detection) return;  // not a terminal: the profile stays
    bool changed = false;
    const EngineStateSnapshot snapshot = engine->update_settings([&](EngineSettings& s) {
      changed = apply_detection(s, *finding.detection);
      return snapshot_of(s);
    });
    if (!changed) return;
    std::cout << "🎮 Following the focused terminal: " << describe(*finding.detection) << std::endl;
    if (events != nullptr) events->emit(kEngineStateEvent, to_json(snapshot));
  };
  setup.name_thread = platform_.name_current_thread;
  focus_watcher_ = std::make_unique<FocusWatcher>(std::move(setup));
}

Result<std::filesystem::path> default_data_dir() { return app_data_dir(); }

}  // namespace thumbdeck
