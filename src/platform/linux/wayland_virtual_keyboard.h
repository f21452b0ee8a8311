// Input synthesis on wlroots compositors through zwp_virtual_keyboard_v1 (see the .cpp).
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/input_device.h"

namespace thumbdeck {

// True when the compositor named by WAYLAND_DISPLAY can be reached and offers
// zwp_virtual_keyboard_manager_v1.
bool wayland_offers_virtual_keyboard();

// Opens a virtual keyboard on the compositor's first seat, with the user's layout. Errors: no
// compositor, no virtual-keyboard protocol, no seat, a keymap that does not compile.
Result<std::unique_ptr<InputDevice>> open_wayland_virtual_keyboard();

}  // namespace thumbdeck
