// The engine's enumerations: the shared profile, variant and adapter-mode ids (which live in
// domain/profile_ids.h so that other layers need not link the engine) and the engine's layers.
#pragma once

#include <string_view>

#include "domain/profile_ids.h"

namespace thumbdeck {

enum class Layer { Base, Command };

std::string_view layer_id(Layer layer);

}  // namespace thumbdeck
