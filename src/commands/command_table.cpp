// The one place where command names, their arguments and their owners meet. Each owning
// module supplies plain body functions; this table decides names, argument declarations
// and whether a body runs inline or on the worker.
#include "commands/command_table.h"

#include "commands/app_context.h"
#include "commands/controller_commands.h"
#include "commands/engine_commands.h"
#include "commands/input_commands.h"
#include "commands/store_commands.h"
#include "commands/window_context.h"

namespace thumbdeck {
namespace {


// Own commands, in the order the page's documentation lists them.
std::vector<CommandSpec> own_commands() {
  return {
      {"get_controller_state", {}, Runs::Inline,
       [](const Json&, AppContext& context) -> Result<Json> {
         return get_controller_state(context);
       }},
      {"get_engine_state", {}, Runs::Inline,
       [](const Json&, AppContext& context) -> Result<Json> { return get_engine_state(context); }},
      {"set_active_profile", {{"profileId", ArgType::String}}, Runs::Inline,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return set_active_profile(context, args.at("profileId").get<std::string>());
       }},
      {"set_terminal_variant", {{"variantId", ArgType::String}}, Runs::Inline,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return set_terminal_variant(context, args.at("variantId").get<std::string>());
       }},
      {"set_engine_enabled", {{"enabled", ArgType::Boolean}}, Runs::Inline,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return set_engine_enabled(context, args.at("enabled").get<bool>());
       }},
      // Input commands post on the worker, one after another in call order: typing waits for
      // clients to read its temporary key bindings, which must not freeze the window.
      {"synthesize_key",
       {{"key", ArgType::String}, {"modifiers", ArgType::StringArray}},
       Runs::Worker,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return synthesize_key(context, args.at("key").get<std::string>(),
                               args.at("modifiers").get<std::vector<std::string>>());
       }},
      {"synthesize_mouse_move", {{"dx", ArgType::Int32}, {"dy", ArgType::Int32}}, Runs::Worker,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return synthesize_mouse_move(context, args.at("dx").get<std::int32_t>(),
                                      args.at("dy").get<std::int32_t>());
       }},
      {"synthesize_mouse_click", {{"button", ArgType::String}}, Runs::Worker,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return synthesize_mouse_click(context, args.at("button").get<std::string>());
       }},
      {"type_text", {{"text", ArgType::String}}, Runs::Worker,
       [](const Json& args, AppContext& context) -> Result<Json> {
         return type_text(context, args.at("text").get<std::string>());
       }},
      {"get_window_context", {}, Runs::Inline,
       [](const Json&, AppContext& context) -> Result<Json> {
         return get_window_context(context);
       }},
  };
}

}  // namespace

void register_all_commands(Dispatcher& dispatcher) {
  for (auto& spec : own_commands()) dispatcher.add_command(std::move(spec));
  for (auto& spec : plugin_commands()) dispatcher.add_plugin_command(std::move(spec));
}

}  // namespace thumbdeck
