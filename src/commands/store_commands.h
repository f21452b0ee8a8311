// The plug-in command bodies: settings store operations addressed by resource id, closing a
// resource, and opening an address with the system's handler. Their rows are in
// command_table.cpp with every other command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace thumbdeck {

class SettingsStore;
class SettingsStores;

using StoreOperation = std::function<Result<Json>(SettingsStore&)>;

// The resource id of the store `name`, opening it on first use.
Result<Json> load_store(SettingsStores& stores, const std::string& name, const Json& defaults);
// The resource id of `name` when it is loaded, else null.
Json loaded_store_id(const SettingsStores& stores, const std::string& name);
// Runs `operation` on the open store `rid`; an error naming the id when it is not open.
Result<Json> with_store(const SettingsStores& stores, std::uint32_t rid,
                        const StoreOperation& operation);
// null, or the failure's text.
Result<Json> null_or_error(const Status& status);
Result<Json> close_resource(SettingsStores& stores, std::uint32_t rid);
// Hands an address to the desktop's handler; an empty handler means there is none.
using ExternalOpener = std::function<Status(const std::string& address)>;
// Web, mail and phone addresses only (shell/page_security.h decides which schemes).
Result<Json> open_url(const ExternalOpener& open_external, const std::string& url);

}  // namespace thumbdeck
