/*
 * Serves the controller state as the engine's already serialised text.
 */
#include "commands/controller_commands.h"

namespace thumbdeck {

JsonText get_controller_state(const EngineShared& engine) { return engine.state_text(); }

}  // namespace thumbdeck
