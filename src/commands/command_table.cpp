// Every command the page may call, own and plug-in, in one table. Each row is one declaration:
// the name, the lane its body runs on, its argument struct (fields in decoding order), the
// type of its result as the page sees it, and the body with the services it captures. The
// owning modules supply plain body functions and declare no names of their own.
#include "commands/command_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "commands/command.h"
#include "commands/controller_commands.h"
#include "commands/credential_commands.h"
#include "commands/engine_commands.h"
#include "commands/input_commands.h"
#include "commands/store_commands.h"
#include "commands/system_commands.h"
#include "commands/window_context.h"
#include "commands/wire_types.h"
#include "dictation/dictation_commands.h"

namespace thumbdeck {
namespace {

// ---- argument structs --------------------------------------------------------------------

struct ProfileArgs {
  // The wire key "profileId" decodes into profile_id. The same struct serves set_active_profile
  // and the install, repair and restore adapter commands, so all four read the profile under one
  // key.
  std::string profile_id;
  static constexpr auto fields() { return std::tuple{arg("profileId", &ProfileArgs::profile_id)}; }
};

// The variant id arrives as plain text and reaches set_terminal_variant unparsed. It is a required
// String, so an absent or non-string variantId is refused before the body runs.
struct VariantArgs {
  std::string variant_id;
  static constexpr auto fields() { return std::tuple{arg("variantId", &VariantArgs::variant_id)}; }
};

// Shared by set_automatic_profile, set_engine_enabled, set_launch_on_startup and
// set_start_minimized. "enabled" is a required Boolean, so the false default is only the
// value-initialised state that decode_args overwrites; no body ever sees it filled in by default.
struct EnabledArgs {
  bool enabled = false;
  static constexpr auto fields() { return std::tuple{arg("enabled", &EnabledArgs::enabled)}; }
};

struct InputPathArgs {
  // path is a required String, handed with the stores to set_input_path.
  std::string path;
  static constexpr auto fields() { return std::tuple{arg("path", &InputPathArgs::path)}; }
};

// Both fields are required Int32 values, decoded in the listed order: stickDeadzone, then
// triggerThreshold. Neither is optional, so both must come in one call.
struct InputSettingsArgs {
  std::int32_t stick_deadzone = 0;
  std::int32_t trigger_threshold = 0;
  static constexpr auto fields() {
    return std::tuple{arg("stickDeadzone", &InputSettingsArgs::stick_deadzone),
                      arg("triggerThreshold", &InputSettingsArgs::trigger_threshold)};
  }
};

// modifiers is a StringArray with no optional form, so every call must send it alongside key.
struct KeyArgs {
  std::string key;
  std::vector<std::string> modifiers;
  static constexpr auto fields() {
    return std::tuple{arg("key", &KeyArgs::key), arg("modifiers", &KeyArgs::modifiers)};
  }
};

// Signed 32-bit deltas, so negative movement passes the Int32 check as well as positive.
struct MoveArgs {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  static constexpr auto fields() {
    return std::tuple{arg("dx", &MoveArgs::dx), arg("dy", &MoveArgs::dy)};
  }
};

struct ButtonArgs {
  std::string button;
  static constexpr auto fields() { return std::tuple{arg("button", &ButtonArgs::button)}; }
};

struct TextArgs {
  std::string text;
  static constexpr auto fields() { return std::tuple{arg("text", &TextArgs::text)}; }
};

// This uses the same wire key "key" as KeyArgs, but here it carries the AI provider's API key for
// the keyring, not a keyboard key.
struct ApiKeyArgs {
  std::string key;
  static constexpr auto fields() { return std::tuple{arg("key", &ApiKeyArgs::key)}; }
};

// refresh is OptionalBoolean. An absent or null value leaves it empty, and
// get_tool_adapter_statuses reads empty as false; only an explicit true passes true.
struct StatusesArgs {
  std::optional<bool> refresh;
  static constexpr auto fields() { return std::tuple{arg("refresh", &StatusesArgs::refresh)}; }
};

// defaults is OptionalAny. decode_field keeps any value that is present, an explicit null
// included, and leaves it empty only when the key is missing; plugin:store|load turns that empty
// case into an empty object.
struct StoreLoadArgs {
  std::string path;
  std::optional<Json> defaults;
  static constexpr auto fields() {
    return std::tuple{arg("path", &StoreLoadArgs::path), arg("defaults", &StoreLoadArgs::defaults)};
  }
};

struct StorePathArgs {
  std::string path;
  static constexpr auto fields() { return std::tuple{arg("path", &StorePathArgs::path)}; }
};

// rid is decoded as std::uint32_t after the dispatcher's UInt32 check, so a negative number never
// reaches a store. Every store_command row and plugin:resources|close address a loaded store by
// it.
struct RidArgs {
  std::uint32_t rid = 0;
  static constexpr auto fields() { return std::tuple{arg("rid", &RidArgs::rid)}; }
};

struct RidKeyArgs {
  std::uint32_t rid = 0;
  std::string key;
  static constexpr auto fields() {
    return std::tuple{arg("rid", &RidKeyArgs::rid), arg("key", &RidKeyArgs::key)};
  }
};

// value is Any, not OptionalAny. Any JSON is accepted, null included, but the key must be present,
// because decode_field reads it with args.at.
struct RidKeyValueArgs {
  std::uint32_t rid = 0;
  std::string key;
  Json value;
  static constexpr auto fields() {
    return std::tuple{arg("rid", &RidKeyValueArgs::rid), arg("key", &RidKeyValueArgs::key),
                      arg("value", &RidKeyValueArgs::value)};
  }
};

// One model id serves download, cancel, remove and select; each passes it straight to the store
// operation of that name.
struct ModelIdArgs {
  std::string id;
  static constexpr auto fields() { return std::tuple{arg("id", &ModelIdArgs::id)}; }
};

struct UrlArgs {
  std::string url;
  static constexpr auto fields() { return std::tuple{arg("url", &UrlArgs::url)}; }
};

// ---- bodies that need a word of their own --------------------------------------------------

// Spawning the helper and writing a command word take well under a millisecond, and dictation
// must start at once: inline, never queued behind input or tool work.
// The helper loads the selected speech model once it is ready (checked against its manifest).
Result<Json> start_dictation_body(DictationState& dictation, ProcessLauncher* processes,
                                  EventSink& events_sink,
                                  const speech_models::ModelStoreHolder& models) {
  // A platform without a process launcher ends here, before start_dictation sees the dictation
  // state, so that state is left untouched.
  if (processes == nullptr)
    return make_error("sidecar spawn failed: child processes are unavailable");
  // The emitter captures the sink's address by value. The callback then depends on the sink itself
  // rather than on this function's parameter, which ends with the call.
  EventSink* events = &events_sink;
  return start_dictation(
      {dictation,
       *processes,
       [events](const std::string& event, const Json& payload) { events->emit(event, payload); },
       {},
       [&models]() -> std::optional<std::filesystem::path> {
         // This is asked through the holder each time the callback runs, not once here. When the
         // holder has no store, or the store has no ready selected model, the helper is given
         // nullopt.
         const Result<speech_models::ModelStore*> store = models.get();
         return store ? (*store)->ready_selected_model() : std::nullopt;
       }});
}

// A model store operation that answers null, or why the store cannot.
template <class Operation>
Result<Json> with_model_store(const speech_models::ModelStoreHolder& models, Operation operation) {
  // Either failure, the holder's or the operation's, becomes the command's error. Success is
  // always JSON null, which every row using this declares as wire::Null.
  TD_TRY_ASSIGN(speech_models::ModelStore * store, models.get());
  TD_TRY(operation(*store));
  return Json(nullptr);
}

// A settings store operation addressed by resource id: `Args` starts with "rid".
template <class Args, class Returns, class Operation>
CommandSpec store_command(const std::string& op, SettingsStores& stores, Operation operation) {
  // The wire name is the op after "plugin:store|"; for example, "get" becomes "plugin:store|get".
  // Rows run inline, the operation is copied into the body, and stores is held by reference.
  return command<Args, Returns>(
      "plugin:store|" + op, Lane::Inline, [&stores, operation](const Args& a) -> Result<Json> {
        // with_store receives the rid and a callback that hands the store and the decoded args to
        // the operation; the callback's answer is the command's answer.
        return with_store(stores, a.rid, [&](SettingsStore& store) { return operation(store, a); });
      });
}

// ---- the table -----------------------------------------------------------------------------

std::vector<CommandSpec> own_commands(const CommandServices& s) {
  // These references, and init-captures below such as &dictation = s.dictation, bind to the
  // services themselves, not to s. Application passes s as a temporary that ends once registration
  // returns. The services are Application members declared before dispatcher_ (events is the
  // shell's), so they outlive every row.
  EngineShared& engine = s.engine;
  SettingsStores& stores = s.stores;
  const PlatformServices& platform = s.platform;
  AdapterCommands& adapters = s.adapters;
  FocusReport& focus = s.focus;
  // Returns only names the result's wire type, through Returns::ts(), for result_type. The C++
  // answer is whatever the body returns, passed through as_result, so nothing in the code ties the
  // two together.
  return {
      command<NoArgs, wire::ControllerState>(
          "get_controller_state", Lane::Inline,
          [&engine](const NoArgs&) { return get_controller_state(engine); }),
      command<NoArgs, wire::EngineState>(
          "get_engine_state", Lane::Inline,
          [&engine](const NoArgs&) { return get_engine_state(engine); }),
      command<ProfileArgs, wire::EngineState>(
          "set_active_profile", Lane::Inline,
          [&engine](const ProfileArgs& a) { return set_active_profile(engine, a.profile_id); }),
      command<VariantArgs, wire::EngineState>("set_terminal_variant", Lane::Inline,
                                              [&engine, &stores](const VariantArgs& a) {
                                                // The stores are passed along with the engine;
                                                // Application::setup restores this choice from
                                                // kTerminalVariantKey in the settings file.
                                                return set_terminal_variant(engine, stores,
                                                                            a.variant_id);
                                              }),
      command<EnabledArgs, wire::EngineState>("set_automatic_profile", Lane::Inline,
                                              [&engine, &stores, &focus](const EnabledArgs& a) {
                                                // This row is also given the focus report that the
                                                // focus watcher's found callback writes.
                                                return set_automatic_profile(engine, stores, focus,
                                                                             a.enabled);
                                              }),
      command<EnabledArgs, wire::EngineState>(
          "set_engine_enabled", Lane::Inline,
          [&engine](const EnabledArgs& a) { return set_engine_enabled(engine, a.enabled); }),
      // The settings dialog's input and system settings: a settings-file save or one small
      // desktop entry written or removed.
      command<NoArgs, wire::SystemSettings>(
          "get_system_settings", Lane::Inline,
          [&engine, &stores](const NoArgs&) { return get_system_settings(engine, stores); }),
      command<InputSettingsArgs, wire::SystemSettings>(
          "set_input_settings", Lane::Inline,
          [&engine, &stores](const InputSettingsArgs& a) {
            return set_input_settings(engine, stores, a.stick_deadzone, a.trigger_threshold);
          }),
      command<EnabledArgs, wire::SystemSettings>("set_launch_on_startup", Lane::Inline,
                                                 [&engine, &stores](const EnabledArgs& a) {
                                                   return set_launch_on_startup(engine, stores,
                                                                                a.enabled);
                                                 }),
      command<EnabledArgs, wire::SystemSettings>("set_start_minimized", Lane::Inline,
                                                 [&engine, &stores](const EnabledArgs& a) {
                                                   return set_start_minimized(engine, stores,
                                                                              a.enabled);
                                                 }),
      command<InputPathArgs, wire::SystemSettings>("set_input_path", Lane::Inline,
                                                   [&engine, &stores](const InputPathArgs& a) {
                                                     return set_input_path(engine, stores, a.path);
                                                   }),
      // Input commands run on the input lane, one after another in call order: typing waits
      // for clients to read its temporary key bindings, which must not freeze the window.
      command<KeyArgs, wire::Null>("synthesize_key", Lane::Input,
                                   [&platform](const KeyArgs& a) {
                                     // The input bodies get the platform's open_input factory, the
                                     // same one start_engine hands the engine thread, rather than
                                     // an already opened connection.
                                     return synthesize_key(platform.open_input, a.key, a.modifiers);
                                   }),
      command<MoveArgs, wire::Null>("synthesize_mouse_move", Lane::Input,
                                    [&platform](const MoveArgs& a) {
                                      return synthesize_mouse_move(platform.open_input, a.dx, a.dy);
                                    }),
      command<ButtonArgs, wire::Null>("synthesize_mouse_click", Lane::Input,
                                      [&platform](const ButtonArgs& a) {
                                        return synthesize_mouse_click(platform.open_input,
                                                                      a.button);
                                      }),
      command<TextArgs, wire::Null>(
          "type_text", Lane::Input,
          [&platform](const TextArgs& a) { return type_text(platform.open_input, a.text); }),
      // Opening the input connection may wait for a new device to settle: the input lane.
      command<NoArgs, wire::InputPath>(
          "get_input_path", Lane::Input,
          [&platform](const NoArgs&) { return get_input_path(platform); }),
      command<NoArgs, wire::WindowContext>("get_window_context", Lane::Inline,
                                           [&platform, &focus](const NoArgs&) {
                                             // This passes the same two conditions that
                                             // start_focus_watcher checks. When frontmost_app is
                                             // empty or window_context_unavailable is set, that
                                             // watcher never starts and the focus report keeps its
                                             // first state.
                                             return get_window_context(
                                                 platform.frontmost_app, &focus,
                                                 platform.window_context_unavailable);
                                           }),
      command<NoArgs, wire::Null>(kStartDictationCommand, Lane::Inline,
                                  [&dictation = s.dictation, &platform, &events = s.events,
                                   &models = s.speech_models](const NoArgs&) {
                                    // processes.get() is null when the platform has no launcher,
                                    // the case start_dictation_body turns into an error.
                                    return start_dictation_body(dictation, platform.processes.get(),
                                                                events, models);
                                  }),
      command<NoArgs, wire::Null>(
          kStopDictationCommand, Lane::Inline,
          [&dictation = s.dictation](const NoArgs&) { return stop_dictation(dictation); }),
      command<NoArgs, wire::Boolean>(kDictationCapabilityCommand, Lane::Inline,
                                     [](const NoArgs&) { return dictation_capability(); }),
      // The speech models: their own lane, since a listing checks each model's folder (and
      // hashes a file whose size or time changed). Downloads run on the store's own thread;
      // these answer at once.
      command<NoArgs, wire::Array<wire::SpeechModel>>(
          "list_speech_models", Lane::Models,
          [&models = s.speech_models](const NoArgs&) -> Result<Json> {
            // The holder's error ends the command when there is no store. make_model_store builds
            // the holder with a null store and the catalogue's error when the catalogue cannot
            // load.
            TD_TRY_ASSIGN(speech_models::ModelStore * store, models.get());
            return store->list();
          }),
      command<ModelIdArgs, wire::Null>("download_speech_model", Lane::Models,
                                       [&models = s.speech_models](const ModelIdArgs& a) {
                                         // The four model rows differ only in the store call made
                                         // through with_model_store.
                                         return with_model_store(models, [&](auto& store) {
                                           return store.download(a.id);
                                         });
                                       }),
      command<ModelIdArgs, wire::Null>("cancel_speech_model_download", Lane::Models,
                                       [&models = s.speech_models](const ModelIdArgs& a) {
                                         return with_model_store(models, [&](auto& store) {
                                           return store.cancel(a.id);
                                         });
                                       }),
      command<ModelIdArgs, wire::Null>("remove_speech_model", Lane::Models,
                                       [&models = s.speech_models](const ModelIdArgs& a) {
                                         return with_model_store(models, [&](auto& store) {
                                           return store.remove(a.id);
                                         });
                                       }),
      command<ModelIdArgs, wire::Null>("select_speech_model", Lane::Models,
                                       [&models = s.speech_models](const ModelIdArgs& a) {
                                         return with_model_store(models, [&](auto& store) {
                                           return store.select(a.id);
                                         });
                                       }),
      // The AI provider's key in the system keyring. A locked keyring may wait for the
      // desktop's unlock prompt: off the caller's thread.
      command<NoArgs, wire::Nullable<wire::Text>>(
          "get_ai_api_key", Lane::Opener,
          [&platform](const NoArgs&) { return get_ai_api_key(platform.credentials.get()); }),
      command<ApiKeyArgs, wire::Null>("set_ai_api_key", Lane::Opener,
                                      [&platform](const ApiKeyArgs& a) {
                                        return set_ai_api_key(platform.credentials.get(), a.key);
                                      }),
      command<NoArgs, wire::Null>(
          "delete_ai_api_key", Lane::Opener,
          [&platform](const NoArgs&) { return delete_ai_api_key(platform.credentials.get()); }),
      // The tool adapters probe the tools and rewrite their files: seconds of child processes
      // and file work on the tool lane, never ahead of input.
      command<StatusesArgs, wire::Array<wire::AdapterStatus>>(
          "get_tool_adapter_statuses", Lane::Tool,
          [&adapters](const StatusesArgs& a) {
            return adapters.get_statuses(a.refresh.value_or(false));
          }),
      command<ProfileArgs, wire::AdapterStatus>(
          "install_tool_adapter", Lane::Tool,
          [&adapters](const ProfileArgs& a) { return adapters.install(a.profile_id); }),
      command<ProfileArgs, wire::AdapterStatus>(
          "repair_tool_adapter", Lane::Tool,
          [&adapters](const ProfileArgs& a) { return adapters.repair(a.profile_id); }),
      command<ProfileArgs, wire::AdapterStatus>(
          "restore_tool_adapter", Lane::Tool,
          [&adapters](const ProfileArgs& a) { return adapters.restore(a.profile_id); }),
  };
}

// Plug-in commands: the settings store, resources and the opener.
std::vector<CommandSpec> plugin_commands(const CommandServices& s) {
  // Only the stores and the platform are needed here. All the store rows share store_command's
  // inline lane and rid handling.
  SettingsStores& stores = s.stores;
  const PlatformServices& platform = s.platform;
  using StoreValue = wire::Tuple<wire::Unknown, wire::Boolean>;
  using Entries = wire::Array<wire::Tuple<wire::Text, wire::Unknown>>;
  // StoreValue is [value, found] and Entries is a list of [key, value] pairs, the shapes that the
  // get and entries rows build.
  return {
      command<StoreLoadArgs, wire::Number>("plugin:store|load", Lane::Inline,
                                           [&stores](const StoreLoadArgs& a) {
                                             return load_store(stores, a.path,
                                                               a.defaults.value_or(Json::object()));
                                           }),
      command<StorePathArgs, wire::Nullable<wire::Number>>(
          "plugin:store|get_store", Lane::Inline,
          [&stores](const StorePathArgs& a) { return loaded_store_id(stores, a.path); }),
      store_command<RidKeyValueArgs, wire::Null>(
          "set", stores,
          [](SettingsStore& store, const RidKeyValueArgs& a) -> Result<Json> {
            // set changes the store only through SettingsStore::set. Nothing here saves; the page
            // asks for that with plugin:store|save.
            store.set(a.key, a.value);
            return Json(nullptr);
          }),
      store_command<RidKeyArgs, StoreValue>(
          "get", stores,
          [](SettingsStore& store, const RidKeyArgs& a) -> Result<Json> {
            const auto value = store.get(a.key);
            // A missing key answers [null, false], while a key holding null answers [null, true],
            // so the second element, not the first, tells whether the key exists.
            return Json::array({value ? *value : Json(nullptr), value.has_value()});
          }),
      store_command<RidKeyArgs, wire::Boolean>(
          "has", stores,
          [](SettingsStore& store, const RidKeyArgs& a) -> Result<Json> {
            return Json(store.has(a.key));
          }),
      store_command<RidKeyArgs, wire::Boolean>(
          "delete", stores,
          [](SettingsStore& store, const RidKeyArgs& a) -> Result<Json> {
            // The answer is erase's boolean as it comes, reported to the page as wire::Boolean.
            return Json(store.erase(a.key));
          }),
      store_command<RidArgs, wire::Null>("clear", stores,
                                         [](SettingsStore& store, const RidArgs&) -> Result<Json> {
                                           store.clear();
                                           return Json(nullptr);
                                         }),
      store_command<RidArgs, wire::Null>("reset", stores,
                                         [](SettingsStore& store, const RidArgs&) -> Result<Json> {
                                           store.reset();
                                           return Json(nullptr);
                                         }),
      store_command<RidArgs, wire::Array<wire::Text>>(
          "keys", stores,
          [](SettingsStore& store, const RidArgs&) -> Result<Json> { return Json(store.keys()); }),
      store_command<RidArgs, wire::Array<wire::Unknown>>(
          "values", stores,
          [](SettingsStore& store, const RidArgs&) -> Result<Json> {
            // values answers the stored values without their keys; keys and entries give the
            // names.
            return Json(store.values());
          }),
      store_command<RidArgs, Entries>("entries", stores,
                                      [](SettingsStore& store, const RidArgs&) -> Result<Json> {
                                        Json out = Json::array();
                                        // Each entry becomes a two-element array; for example, key
                                        // "theme" with value "dark" gives ["theme", "dark"],
                                        // matching Entries.
                                        for (const auto& [k, v] : store.entries())
                                          out.push_back(Json::array({k, v}));
                                        return out;
                                      }),
      store_command<RidArgs, wire::Number>("length", stores,
                                           [](SettingsStore& store, const RidArgs&)
                                               -> Result<Json> { return Json(store.length()); }),
      store_command<RidArgs, wire::Null>("reload", stores,
                                         [](SettingsStore& store, const RidArgs&) -> Result<Json> {
                                           // reload and save report a Status; null_or_error turns
                                           // success into JSON null and failure into the command's
                                           // error.
                                           return null_or_error(store.reload());
                                         }),
      store_command<RidArgs, wire::Null>("save", stores,
                                         [](SettingsStore& store, const RidArgs&) -> Result<Json> {
                                           return null_or_error(store.save());
                                         }),
      command<RidArgs, wire::Null>(
          "plugin:resources|close", Lane::Inline,
          [&stores](const RidArgs& a) { return close_resource(stores, a.rid); }),
      // The desktop's handler may wait for a browser to start: off the caller's thread.
      command<UrlArgs, wire::Null>(
          "plugin:opener|open_url", Lane::Opener,
          [&platform](const UrlArgs& a) { return open_url(platform.open_external, a.url); }),
  };
}

}  // namespace

CommandTable command_table(const CommandServices& services) {
  // The own rows come first and the plug-in rows second, each in table order; the page's command
  // map and the BRIDGE.md list are written from this same table.
  return {own_commands(services), plugin_commands(services)};
}

void register_all_commands(Dispatcher& dispatcher, const CommandServices& services) {
  // The table is local, so its specs are moved into the dispatcher. Own rows go through
  // add_command and plug-in rows through add_plugin_command, in table order.
  CommandTable table = command_table(services);
  for (auto& spec : table.own) dispatcher.add_command(std::move(spec));
  for (auto& spec : table.plugins) dispatcher.add_plugin_command(std::move(spec));
}

}  // namespace thumbdeck
