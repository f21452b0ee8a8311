#pragma once

#include "platform/platform.h"

namespace thumbdeck {

// The Linux facility table: SDL2 gamepad, input through one service on the session's path
// (XTest, Wayland virtual keyboard or uinput), the window context over X11 or the
// foreign-toplevel protocol, system handler through xdg-open. The paths are chosen here, once.
PlatformServices linux_platform_services();

}  // namespace thumbdeck
