// Every command the page may call, own and plug-in, in one table: its name, its arguments in
// decoding order, the lane its body runs on, and the body. The owning modules supply plain
// body functions and declare no names of their own.
#include "commands/command_table.h"

#include <cstdint>

#include "commands/app_state.h"
#include "commands/controller_commands.h"
#include "commands/credential_commands.h"
#include "commands/engine_commands.h"
#include "commands/input_commands.h"
#include "commands/store_commands.h"
#include "commands/system_commands.h"
#include "commands/window_context.h"
#include "common/event_sink.h"
#include "dictation/dictation_commands.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace thumbdeck {
namespace {

std::string text_arg(const Json& args, const char* key) { return args.at(key).get<std::string>(); }
std::uint32_t rid_arg(const Json& args) { return args.at("rid").get<std::uint32_t>(); }

AdapterCommands& adapters(AppState& state) { return *state.adapters; }

// Spawning the helper and writing a command word take well under a millisecond, and dictation
// must start at once: inline, never queued behind input or tool work.
Result<Json> start_dictation_body(AppState& state) {
  if (!state.platform || !state.platform->processes)
    return make_error("sidecar spawn failed: child processes are unavailable");
  EventSink* events = state.events;
  return start_dictation({*state.dictation,
                          *state.platform->processes,
                          [events](const std::string& event, const Json& payload) {
                            if (events) events->emit(event, payload);
                          },
                          {}});
}

// Own commands, in the order the page's documentation lists them.
std::vector<CommandSpec> own_commands() {
  return {
      {"get_controller_state",
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<JsonText> {
         return get_controller_state(state);
       }},
      {"get_engine_state",
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<Json> { return get_engine_state(state); }},
      {"set_active_profile",
       {{"profileId", ArgType::String}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_active_profile(state, text_arg(args, "profileId"));
       }},
      {"set_terminal_variant",
       {{"variantId", ArgType::String}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_terminal_variant(state, text_arg(args, "variantId"));
       }},
      {"set_automatic_profile",
       {{"enabled", ArgType::Boolean}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_automatic_profile(state, args.at("enabled").get<bool>());
       }},
      {"set_engine_enabled",
       {{"enabled", ArgType::Boolean}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_engine_enabled(state, args.at("enabled").get<bool>());
       }},
      // The settings dialog's input and system settings: a settings-file save or one small
      // desktop entry written or removed.
      {"get_system_settings",
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<Json> { return get_system_settings(state); }},
      {"set_input_settings",
       {{"stickDeadzone", ArgType::Int32}, {"triggerThreshold", ArgType::Int32}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_input_settings(state, args.at("stickDeadzone").get<int>(),
                                   args.at("triggerThreshold").get<int>());
       }},
      {"set_launch_on_startup",
       {{"enabled", ArgType::Boolean}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_launch_on_startup(state, args.at("enabled").get<bool>());
       }},
      {"set_start_minimized",
       {{"enabled", ArgType::Boolean}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_start_minimized(state, args.at("enabled").get<bool>());
       }},
      {"set_input_path",
       {{"path", ArgType::String}},
       Lane::Inline,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_input_path(state, args.at("path").get<std::string>());
       }},
      // Input commands run on the input lane, one after another in call order: typing waits
      // for clients to read its temporary key bindings, which must not freeze the window.
      {"synthesize_key",
       {{"key", ArgType::String}, {"modifiers", ArgType::StringArray}},
       Lane::Input,
       [](const Json& args, AppState& state) -> Result<Json> {
         return synthesize_key(state, text_arg(args, "key"),
                               args.at("modifiers").get<std::vector<std::string>>());
       }},
      {"synthesize_mouse_move",
       {{"dx", ArgType::Int32}, {"dy", ArgType::Int32}},
       Lane::Input,
       [](const Json& args, AppState& state) -> Result<Json> {
         return synthesize_mouse_move(state, args.at("dx").get<std::int32_t>(),
                                      args.at("dy").get<std::int32_t>());
       }},
      {"synthesize_mouse_click",
       {{"button", ArgType::String}},
       Lane::Input,
       [](const Json& args, AppState& state) -> Result<Json> {
         return synthesize_mouse_click(state, text_arg(args, "button"));
       }},
      {"type_text",
       {{"text", ArgType::String}},
       Lane::Input,
       [](const Json& args, AppState& state) -> Result<Json> {
         return type_text(state, text_arg(args, "text"));
       }},
      // Opening the input connection may wait for a new device to settle: the input lane.
      {"get_input_path",
       {},
       Lane::Input,
       [](const Json&, AppState& state) -> Result<Json> { return get_input_path(state); }},
      {"get_window_context",
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<Json> { return get_window_context(state); }},
      {kStartDictationCommand,
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<Json> { return start_dictation_body(state); }},
      {kStopDictationCommand,
       {},
       Lane::Inline,
       [](const Json&, AppState& state) -> Result<Json> {
         return stop_dictation(*state.dictation);
       }},
      {kDictationCapabilityCommand,
       {},
       Lane::Inline,
       [](const Json&, AppState&) -> Result<Json> { return dictation_capability(); }},
      // The AI provider's key in the system keyring. A locked keyring may wait for the
      // desktop's unlock prompt: off the caller's thread.
      {"get_ai_api_key",
       {},
       Lane::Opener,
       [](const Json&, AppState& state) -> Result<Json> { return get_ai_api_key(state); }},
      {"set_ai_api_key",
       {{"key", ArgType::String}},
       Lane::Opener,
       [](const Json& args, AppState& state) -> Result<Json> {
         return set_ai_api_key(state, text_arg(args, "key"));
       }},
      {"delete_ai_api_key",
       {},
       Lane::Opener,
       [](const Json&, AppState& state) -> Result<Json> { return delete_ai_api_key(state); }},
      // The tool adapters probe the tools and rewrite their files: seconds of child processes
      // and file work on the tool lane, never ahead of input.
      {"get_tool_adapter_statuses",
       {},
       Lane::Tool,
       [](const Json& args, AppState& state) -> Result<Json> {
         return adapters(state).get_statuses(args);
       }},
      {"install_tool_adapter",
       {{"profileId", ArgType::String}},
       Lane::Tool,
       [](const Json& args, AppState& state) -> Result<Json> {
         return adapters(state).install(args);
       }},
      {"repair_tool_adapter",
       {{"profileId", ArgType::String}},
       Lane::Tool,
       [](const Json& args, AppState& state) -> Result<Json> {
         return adapters(state).repair(args);
       }},
      {"restore_tool_adapter",
       {{"profileId", ArgType::String}},
       Lane::Tool,
       [](const Json& args, AppState& state) -> Result<Json> {
         return adapters(state).restore(args);
       }},
  };
}

// A settings store operation addressed by resource id; `extra` follows "rid".
CommandSpec store_row(const std::string& op, std::vector<ArgSpec> extra,
                      std::function<Result<Json>(SettingsStore&, const Json& args)> body) {
  std::vector<ArgSpec> args{{"rid", ArgType::UInt32}};
  args.insert(args.end(), extra.begin(), extra.end());
  return {"plugin:store|" + op, std::move(args), Lane::Inline,
          [body = std::move(body)](const Json& a, AppState& state) -> Result<Json> {
            return with_store(state, rid_arg(a),
                              [&](SettingsStore& store) { return body(store, a); });
          }};
}

// Plug-in commands: the settings store, resources and the opener.
std::vector<CommandSpec> plugin_commands() {
  return {
      {"plugin:store|load",
       {{"path", ArgType::String}, {"defaults", ArgType::OptionalAny}},
       Lane::Inline,
       [](const Json& a, AppState& state) -> Result<Json> {
         return load_store(state, text_arg(a, "path"), a.value("defaults", Json::object()));
       }},
      {"plugin:store|get_store",
       {{"path", ArgType::String}},
       Lane::Inline,
       [](const Json& a, AppState& state) -> Result<Json> {
         return loaded_store_id(state, text_arg(a, "path"));
       }},
      store_row("set", {{"key", ArgType::String}, {"value", ArgType::Any}},
                [](SettingsStore& s, const Json& a) -> Result<Json> {
                  s.set(text_arg(a, "key"), a.at("value"));
                  return Json(nullptr);
                }),
      store_row("get", {{"key", ArgType::String}},
                [](SettingsStore& s, const Json& a) -> Result<Json> {
                  const auto value = s.get(text_arg(a, "key"));
                  return Json::array({value ? *value : Json(nullptr), value.has_value()});
                }),
      store_row("has", {{"key", ArgType::String}},
                [](SettingsStore& s, const Json& a) -> Result<Json> {
                  return Json(s.has(text_arg(a, "key")));
                }),
      store_row("delete", {{"key", ArgType::String}},
                [](SettingsStore& s, const Json& a) -> Result<Json> {
                  return Json(s.erase(text_arg(a, "key")));
                }),
      store_row("clear", {},
                [](SettingsStore& s, const Json&) -> Result<Json> {
                  s.clear();
                  return Json(nullptr);
                }),
      store_row("reset", {},
                [](SettingsStore& s, const Json&) -> Result<Json> {
                  s.reset();
                  return Json(nullptr);
                }),
      store_row("keys", {},
                [](SettingsStore& s, const Json&) -> Result<Json> { return Json(s.keys()); }),
      store_row("values", {},
                [](SettingsStore& s, const Json&) -> Result<Json> { return Json(s.values()); }),
      store_row("entries", {},
                [](SettingsStore& s, const Json&) -> Result<Json> {
                  Json out = Json::array();
                  for (const auto& [k, v] : s.entries()) out.push_back(Json::array({k, v}));
                  return out;
                }),
      store_row("length", {},
                [](SettingsStore& s, const Json&) -> Result<Json> { return Json(s.length()); }),
      store_row(
          "reload", {},
          [](SettingsStore& s, const Json&) -> Result<Json> { return null_or_error(s.reload()); }),
      store_row(
          "save", {},
          [](SettingsStore& s, const Json&) -> Result<Json> { return null_or_error(s.save()); }),
      {"plugin:resources|close",
       {{"rid", ArgType::UInt32}},
       Lane::Inline,
       [](const Json& a, AppState& state) -> Result<Json> {
         return close_resource(state, rid_arg(a));
       }},
      // The desktop's handler may wait for a browser to start: off the caller's thread.
      {"plugin:opener|open_url",
       {{"url", ArgType::String}},
       Lane::Opener,
       [](const Json& a, AppState& state) -> Result<Json> {
         return open_url(state, text_arg(a, "url"));
       }},
  };
}

}  // namespace

void register_all_commands(Dispatcher& dispatcher) {
  for (auto& spec : own_commands()) dispatcher.add_command(std::move(spec));
  for (auto& spec : plugin_commands()) dispatcher.add_plugin_command(std::move(spec));
}

}  // namespace thumbdeck
