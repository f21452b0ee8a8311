// The focused window on wlroots compositors (see wayland_window_query.cpp).
#pragma once

#include <memory>
#include <optional>

#include "platform/window_query.h"

namespace thumbdeck {

// True when the compositor named by WAYLAND_DISPLAY can be reached and offers
// zwlr_foreign_toplevel_manager_v1.
bool wayland_offers_foreign_toplevels();

// Asks the compositor afresh on every call; nothing when no toplevel is activated, the
// compositor cannot be reached or it does not offer the protocol.
std::optional<FrontmostApp> wayland_frontmost_app();

// Notices of the activated toplevel changing or retitling, over a connection of its own.
std::unique_ptr<WindowChanges> open_wayland_toplevel_changes();

}  // namespace thumbdeck
