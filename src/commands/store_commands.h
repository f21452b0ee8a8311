// The page's plug-in commands: settings store operations, closing a resource, opening an
// address with the system's handler.
#pragma once

#include <vector>

#include "commands/dispatcher.h"

namespace thumbdeck {

std::vector<CommandSpec> plugin_commands();

}  // namespace thumbdeck
