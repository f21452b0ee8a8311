// The names by which the page asks for keys, modifiers and mouse buttons. A name is first
// normalised (surrounding white space trimmed, Unicode lower-casing); the lookups take the
// normalised form so that callers can quote it in their error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/input_device.h"

namespace thumbdeck {

// Trimmed of surrounding white space, then lower-cased.
std::string normalize_input_name(std::string_view name);

// "enter", "esc", "pageup", ... or any single character (the key of that character).
// Function keys have no names.
std::optional<KeyCode> key_for_name(std::string_view normalized);

// "ctrl"/"control", "shift", "alt"/"option", "cmd"/"command"/"meta"/"super"/"win".
std::optional<Key> modifier_for_name(std::string_view normalized);

// "left", "middle", "right".
std::optional<MouseButton> mouse_button_for_name(std::string_view normalized);

}  // namespace thumbdeck
