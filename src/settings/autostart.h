// The login autostart entry of the XDG Autostart convention: a desktop entry named after the
// application in $XDG_CONFIG_HOME/autostart (or ~/.config/autostart). Present means the
// desktop starts Thumbdeck at login; removing it undoes that.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace thumbdeck {

// $XDG_CONFIG_HOME/autostart/dev.thumbdeck.Thumbdeck.desktop, or under ~/.config without it.
Result<std::filesystem::path> autostart_entry_path();

// The entry's text for a program at `program`, quoted as the Desktop Entry rules require.
std::string autostart_entry_text(const std::filesystem::path& program);

// The window program to start at login: `thumbdeck` beside the running executable when it is
// there, otherwise the name alone, found on PATH at login.
std::filesystem::path autostart_program();

bool autostart_entry_present(const std::filesystem::path& entry);
// Writes (atomically) or removes the entry; removing a missing entry succeeds.
Status set_autostart_entry(const std::filesystem::path& entry, bool present,
                           const std::filesystem::path& program);

}  // namespace thumbdeck
