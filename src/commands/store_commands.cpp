#include "commands/store_commands.h"

#include <string>

#include "app/settings_store.h"
#include "commands/app_context.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

using StoreBody = std::function<Result<Json>(SettingsStore&, const Json& args)>;

Result<std::shared_ptr<SettingsStore>> store_for(const Json& args, AppContext& context) {
  const int id = args.at("rid").get<int>();
  auto store = context.stores->by_id(id);
  if (!store) return make_error("Settings store resource " + std::to_string(id) + " is not open");
  return store;
}

// A store operation addressed by resource id.
CommandSpec store_op(const std::string& op, std::vector<ArgSpec> extra, StoreBody body) {
  std::vector<ArgSpec> args{{"rid", ArgType::UInt32}};
  args.insert(args.end(), extra.begin(), extra.end());
  return CommandSpec{"plugin:store|" + op, std::move(args), Runs::Inline,
                     [body = std::move(body)](const Json& a, AppContext& context) -> Result<Json> {
                       auto store = store_for(a, context);
                       if (!store) return Error{store.error()};
                       return body(**store, a);
                     }};
}

Json to_plain(const Json& value) { return value; }

Result<Json> status_to_null(const Status& status) {
  if (!status) return Error{status.error()};
  return Json(nullptr);
}

}  // namespace

std::vector<CommandSpec> plugin_commands() {
  std::vector<CommandSpec> specs;
  specs.push_back({"plugin:store|load",
                   {{"path", ArgType::String}, {"defaults", ArgType::OptionalAny}},
                   Runs::Inline,
                   [](const Json& a, AppContext& context) -> Result<Json> {
                     const Json defaults = a.value("defaults", Json::object());
                     auto id = context.stores->load(a.at("path").get<std::string>(),
                                                    defaults);
                     if (!id) return Error{id.error()};
                     return Json(*id);
                   }});
  specs.push_back({"plugin:store|get_store",
                   {{"path", ArgType::String}},
                   Runs::Inline,
                   [](const Json& a, AppContext& context) -> Result<Json> {
                     const auto id = context.stores->loaded_id(a.at("path").get<std::string>());
                     return id ? Json(*id) : Json(nullptr);
                   }});
  specs.push_back(store_op("set", {{"key", ArgType::String}, {"value", ArgType::Any}},
                           [](SettingsStore& s, const Json& a) -> Result<Json> {
                             s.set(a.at("key").get<std::string>(),
                                   a.at("value"));
                             return Json(nullptr);
                           }));
  specs.push_back(store_op("get", {{"key", ArgType::String}},
                           [](SettingsStore& s, const Json& a) -> Result<Json> {
                             const auto value = s.get(a.at("key").get<std::string>());
                             return Json::array({value ? to_plain(*value) : Json(nullptr),
                                                 value.has_value()});
                           }));
  specs.push_back(store_op("has", {{"key", ArgType::String}},
                           [](SettingsStore& s, const Json& a) -> Result<Json> {
                             return Json(s.has(a.at("key").get<std::string>()));
                           }));
  specs.push_back(store_op("delete", {{"key", ArgType::String}},
                           [](SettingsStore& s, const Json& a) -> Result<Json> {
                             return Json(s.erase(a.at("key").get<std::string>()));
                           }));
  specs.push_back(store_op("clear", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    s.clear();
    return Json(nullptr);
  }));
  specs.push_back(store_op("reset", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    s.reset();
    return Json(nullptr);
  }));
  specs.push_back(store_op("keys", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    return Json(s.keys());
  }));
  specs.push_back(store_op("values", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    Json out = Json::array();
    for (const auto& v : s.values()) out.push_back(to_plain(v));
    return out;
  }));
  specs.push_back(store_op("entries", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    Json out = Json::array();
    for (const auto& [k, v] : s.entries()) out.push_back(Json::array({k, to_plain(v)}));
    return out;
  }));
  specs.push_back(store_op("length", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    return Json(s.length());
  }));
  specs.push_back(store_op("reload", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    return status_to_null(s.reload());
  }));
  specs.push_back(store_op("save", {}, [](SettingsStore& s, const Json&) -> Result<Json> {
    return status_to_null(s.save());
  }));
  specs.push_back({"plugin:resources|close",
                   {{"rid", ArgType::UInt32}},
                   Runs::Inline,
                   [](const Json& a, AppContext& context) -> Result<Json> {
                     context.stores->close(a.at("rid").get<int>());
                     return Json(nullptr);
                   }});
  specs.push_back({"plugin:opener|open_url",
                   {{"url", ArgType::String}},
                   Runs::Inline,
                   [](const Json& a, AppContext& context) -> Result<Json> {
                     if (!context.platform || !context.platform->open_external) {
                       return make_error("Opening addresses is not available");
                     }
                     return status_to_null(context.platform->open_external(a.at("url").get<std::string>()));
                   }});
  return specs;
}

}  // namespace thumbdeck
