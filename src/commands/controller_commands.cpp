#include "commands/controller_commands.h"

namespace thumbdeck {

Json get_controller_state(AppState& state) {
  const ControllerState copy = state.engine->copy_state();
  return to_json(copy);
}

}  // namespace thumbdeck
