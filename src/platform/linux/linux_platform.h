#pragma once

#include "platform/platform.h"

namespace thumbdeck {

// The Linux facility table: SDL2 gamepad, XTest input, X11 window context, system handler
// through xdg-open.
PlatformServices linux_platform_services();

}  // namespace thumbdeck
