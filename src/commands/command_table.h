#pragma once

#include "commands/dispatcher.h"

namespace thumbdeck {

// Registers every own command and every plug-in command the page may call.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace thumbdeck
