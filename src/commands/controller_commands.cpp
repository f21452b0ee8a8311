#include "commands/controller_commands.h"

namespace thumbdeck {

JsonText get_controller_state(AppState& state) { return state.engine->state_text(); }

}  // namespace thumbdeck
