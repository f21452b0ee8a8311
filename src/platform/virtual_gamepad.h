// A virtual game controller that development hosts and tests drive by request: attached while
// "connected" is true, with the buttons and axes they set. Filled by a backend (Linux: an SDL
// virtual controller, `platform/linux/virtual_controller_slot`); a shell sees only this.
#pragma once

#include "common/json.h"
#include "common/result.h"

namespace thumbdeck {

class VirtualGamepad {
 public:
  virtual ~VirtualGamepad() = default;
  // Applies {"connected", "buttons", "axes"} (each optional); an error names what was wrong.
  virtual Status apply(const Json& request) = 0;
};

}  // namespace thumbdeck
