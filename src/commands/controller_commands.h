// Controller state command body.
#pragma once

#include "commands/app_state.h"
#include "common/reply.h"

namespace thumbdeck {

// The published record's JSON text, as the engine made it when the record last changed.
JsonText get_controller_state(AppState& state);

}  // namespace thumbdeck
