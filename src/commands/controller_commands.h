// Controller state command body.
#pragma once

#include "common/reply.h"
#include "engine/engine_shared.h"

namespace thumbdeck {

// The published record's JSON text, as the engine made it when the record last changed.
JsonText get_controller_state(const EngineShared& engine);

}  // namespace thumbdeck
