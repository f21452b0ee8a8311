// The keyboard layout an X server has, for input paths that post below X (uinput).
#pragma once

#include <string>

#include "common/result.h"
#include "platform/linux/xkb_layout.h"

namespace thumbdeck {

// The core keyboard's keymap of the X server at `display` (empty: DISPLAY), read with
// xkbcommon-x11. Error: the server cannot be reached or has no XKB.
Result<XkbLayout> x11_server_layout(const std::string& display = {});

}  // namespace thumbdeck
