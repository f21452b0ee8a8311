// The user's keyboard layout as a Wayland compositor hands it to its clients.
#pragma once

#include "common/result.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/xkb_layout.h"

namespace thumbdeck {

// The keymap the compositor sends a keyboard of its first seat; xkbcommon's default layout
// when there is no seat, it has no keyboard or its keymap does not compile. Error: the
// connection failed.
Result<XkbLayout> wayland_seat_layout(WaylandClient& client);

// Connects, reads the first seat's layout and disconnects.
Result<XkbLayout> wayland_user_layout();

}  // namespace thumbdeck
