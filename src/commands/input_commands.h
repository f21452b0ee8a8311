// The page's input commands: one key chord, a pointer move, a click, and typed text. Each call
// opens its own input device and drops it when it ends, which releases anything still held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/platform.h"

namespace thumbdeck {

// The error every input command returns when its device cannot be created.
std::string input_startup_failure(const std::string& library_error);

// Presses the modifiers in order, clicks the key, releases the modifiers in reverse order.
// Each takes the platform's input device factory; an empty one fails every call.
Result<Json> synthesize_key(const InputDeviceFactory& open_input, const std::string& key,
                            const std::vector<std::string>& modifiers);
Result<Json> synthesize_mouse_move(const InputDeviceFactory& open_input, std::int32_t dx,
                                   std::int32_t dy);
Result<Json> synthesize_mouse_click(const InputDeviceFactory& open_input,
                                    const std::string& button);
// Logs how many characters, types the whole text, logs success.
Result<Json> type_text(const InputDeviceFactory& open_input, const std::string& text);
// How keys reach other applications here: {"path", "label", "error", "windowContext"}, where
// "error" says why the path does not work and the fix (null when it works) and
// "windowContext" why the focused window cannot be known (null when it can). Never fails.
Result<Json> get_input_path(const PlatformServices& platform);

}  // namespace thumbdeck
