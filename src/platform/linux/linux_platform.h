#pragma once

#include <string>

#include "platform/platform.h"

namespace thumbdeck {

// The Linux facility table: SDL2 gamepad, input through one service on the session's path
// (XTest, Wayland virtual keyboard or uinput), the window context over X11 or the
// foreign-toplevel protocol, system handler through xdg-open. The paths are chosen here, once;
// `input_path_setting` is the user's stored choice of input path ("x11", "wayland", "uinput";
// anything else: automatic), which THUMBDECK_INPUT overrides.
PlatformServices linux_platform_services(const std::string& input_path_setting = {});

}  // namespace thumbdeck
