#include "engine/profile.h"

namespace thumbdeck {

std::string_view layer_id(Layer layer) { return layer == Layer::Command ? "command" : "base"; }

}  // namespace thumbdeck
