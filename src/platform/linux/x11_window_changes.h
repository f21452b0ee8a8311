// Focus and title notices on X11 (see x11_window_changes.cpp).
#pragma once

#include <memory>

#include "platform/window_query.h"

namespace thumbdeck {

// Null when DISPLAY is not set; otherwise a source that connects (and reconnects) itself.
std::unique_ptr<WindowChanges> open_x11_window_changes();

}  // namespace thumbdeck
