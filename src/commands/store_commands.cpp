#include "commands/store_commands.h"

#include <string>

#include "commands/app_state.h"
#include "common/external_address.h"
#include "platform/platform.h"
#include "settings/settings_store.h"

namespace thumbdeck {

Result<Json> load_store(AppState& state, const std::string& name, const Json& defaults) {
  auto id = state.stores->load(name, defaults);
  if (!id) return Error{id.error()};
  return Json(*id);
}

Json loaded_store_id(AppState& state, const std::string& name) {
  const auto id = state.stores->loaded_id(name);
  return id ? Json(*id) : Json(nullptr);
}

Result<Json> with_store(AppState& state, std::uint32_t rid, const StoreOperation& operation) {
  const int id = static_cast<int>(rid);
  auto store = state.stores->by_id(id);
  if (!store) return make_error("Settings store resource " + std::to_string(rid) + " is not open");
  return operation(*store);
}

Result<Json> null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return Json(nullptr);
}

Result<Json> close_resource(AppState& state, std::uint32_t rid) {
  state.stores->close(static_cast<int>(rid));
  return Json(nullptr);
}

Result<Json> open_url(AppState& state, const std::string& url) {
  if (state.platform == nullptr || !state.platform->open_external) {
    return make_error("Opening addresses is not available");
  }
  // A page must not open local files or launch programs through the desktop's handler.
  if (!is_external_address(url)) {
    return make_error("Refusing to open " + url + ": unsupported address scheme");
  }
  return null_or_error(state.platform->open_external(url));
}

}  // namespace thumbdeck
