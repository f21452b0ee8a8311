// Controller state command body.
#pragma once

#include "common/json.h"

#include "commands/app_context.h"

namespace thumbdeck {

// Copies the published record under its lock and returns its JSON form.
Json get_controller_state(AppContext& context);

}  // namespace thumbdeck
