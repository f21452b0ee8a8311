#include "commands/controller_commands.h"

namespace thumbdeck {

Json get_controller_state(AppContext& context) {
  const ControllerState copy = context.engine->copy_state();
  return to_json(copy);
}

}  // namespace thumbdeck
