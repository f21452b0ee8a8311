// The JSON value type of the command layer. Insertion-ordered, because several records
// (controller state, engine snapshot, adapter status) have a fixed key order on the wire.
#pragma once

#include <nlohmann/json.hpp>

namespace thumbdeck {

using Json = nlohmann::ordered_json;

}  // namespace thumbdeck
