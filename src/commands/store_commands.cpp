/*
 * Thin command bodies over SettingsStores and the desktop opener: each turns a store lookup or an
 * opener call into a Result<Json> for the page, with null as the plain success value.
 */
#include "commands/store_commands.h"

#include <string>

#include "common/external_address.h"
#include "settings/settings_store.h"

namespace thumbdeck {

Result<Json> load_store(SettingsStores& stores, const std::string& name, const Json& defaults) {
  TD_TRY_ASSIGN(const int id, stores.load(name, defaults));
  return Json(id);
}

Json loaded_store_id(const SettingsStores& stores, const std::string& name) {
  const auto id = stores.loaded_id(name);
  return id ? Json(*id) : Json(nullptr);
}

Result<Json> with_store(const SettingsStores& stores, std::uint32_t rid,
                        const StoreOperation& operation) {
  // The wire id is unsigned, while the store table is keyed by int.
  const int id = static_cast<int>(rid);
  auto store = stores.by_id(id);
  if (!store) return make_error("Settings store resource " + std::to_string(rid) + " is not open");
  // The operation's result, error or value, is returned as it is.
  return operation(*store);
}

Result<Json> null_or_error(const Status& status) {
  TD_TRY(status);
  return Json(nullptr);
}

Result<Json> close_resource(SettingsStores& stores, std::uint32_t rid) {
  // Closing answers null whatever the id, so the reply does not say whether a store was open.
  stores.close(static_cast<int>(rid));
  return Json(nullptr);
}

Result<Json> open_url(const ExternalOpener& open_external, const std::string& url) {
  if (!open_external) {
    return make_error("Opening addresses is not available");
  }
  // A page must not open local files or launch programs through the desktop's handler.
  if (!is_external_address(url)) {
    return make_error("Refusing to open " + url + ": unsupported address scheme");
  }
  return null_or_error(open_external(url));
}

}  // namespace thumbdeck
