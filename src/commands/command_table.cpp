// The one place where command names, their arguments and their owners meet. Each owning
// module supplies plain body functions; this table decides names, argument declarations
// and whether a body runs inline or on the worker.
#include "commands/command_table.h"

#include "commands/app_context.h"
#include "commands/controller_commands.h"
#include "commands/engine_commands.h"
#include "commands/store_commands.h"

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
  };
}

}  // namespace

void register_all_commands(Dispatcher& dispatcher) {
  for (auto& spec : own_commands()) dispatcher.add_command(std::move(spec));
  for (auto& spec : plugin_commands()) dispatcher.add_plugin_command(std::move(spec));
}

}  // namespace thumbdeck
