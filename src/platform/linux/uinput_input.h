// Input synthesis through a kernel virtual device, /dev/uinput (see the .cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/input_device.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/xkb_layout.h"

namespace thumbdeck {

// The name the virtual device shows to the system.
inline constexpr const char* kUinputDeviceName = "Thumbdeck virtual keyboard";

// Where the device learns the user's current layout; asked again when it may have changed.
using LayoutSource = std::function<Result<XkbLayout>()>;

// The user's layout as this session has it: on Wayland the compositor's keymap, on X11 the X
// server's, elsewhere the layout named by XKB_DEFAULT_LAYOUT or /etc/default/keyboard, else
// xkbcommon's default.
Result<XkbLayout> session_layout();

// How typed text pastes what the layout cannot type.
struct UinputPaste {
  // Opens the session's clipboard; empty or returning null: there is none (the console).
  std::function<std::unique_ptr<Clipboard>()> clipboard;
  // The keys that paste the clipboard in the focused application, the last one clicked while
  // the others are held.
  std::vector<KeyCode> chord;
};

// Creates the virtual device at `path` (normally /dev/uinput). Error: the device cannot be
// opened or created, with the fix when it is a matter of access.
Result<std::unique_ptr<InputDevice>> open_uinput_input(const std::string& path, LayoutSource layout,
                                                       UinputPaste paste = {});

}  // namespace thumbdeck
