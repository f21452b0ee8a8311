// Controller state command body.
#pragma once

#include "commands/app_state.h"
#include "common/json.h"

namespace thumbdeck {

// Copies the published record under its lock and returns its JSON form.
Json get_controller_state(AppState& state);

}  // namespace thumbdeck
