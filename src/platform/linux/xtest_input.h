// Input synthesis on X11 with the XTEST extension (see xtest_input.cpp).
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/input_device.h"

namespace thumbdeck {

// Opens a device on the display named by DISPLAY. Errors: no DISPLAY, the display cannot be
// opened, or the server has no XTEST extension.
Result<std::unique_ptr<InputDevice>> open_xtest_input();

}  // namespace thumbdeck
