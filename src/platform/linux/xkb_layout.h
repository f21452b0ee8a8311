// Keyboard layouts through xkbcommon, shared by the Wayland virtual keyboard and uinput
// backends.
// Implements: compiling a layout (by names or from a compositor's keymap text), finding the key
// and the modifiers that type a keysym on the first layout group, the spare key codes of a
// keymap (named but without symbols), a keymap text with extra keysyms bound to spare key
// codes, and the translation of a keysym to an evdev code with the modifier keys to hold.
// Lacks: layout groups other than the first; Caps Lock and other locked modifiers.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/input_device.h"

namespace thumbdeck {

struct XkbContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateDeleter {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapDeleter>;
using XkbStatePtr = std::unique_ptr<xkb_state, XkbStateDeleter>;

// The keysym of a key of the program's vocabulary; characters through xkbcommon's table, so a
// character with a legacy keysym (é is eacute) is found on layouts that carry it.
xkb_keysym_t keysym_for_key(const KeyCode& key);
// The keysym typed text uses for a character: Return for a line feed or carriage return, Tab
// for a tab.
xkb_keysym_t keysym_for_text_character(char32_t c);
// "eacute", "U2713", "Return".
std::string keysym_name(xkb_keysym_t keysym);

// Where a keysym sits: the xkb key code and the modifiers that select its level.
struct KeyLocation {
  xkb_keycode_t keycode = 0;
  xkb_mod_mask_t mods = 0;
  bool operator==(const KeyLocation&) const = default;
};

// A keysym as evdev key events: the key's evdev code and the evdev codes of the modifier keys
// to hold around it, in pressing order.
struct EvdevStroke {
  unsigned code = 0;
  std::vector<unsigned> modifiers;
  bool operator==(const EvdevStroke&) const = default;
};

class XkbLayout {
 public:
  // The layout named by `layout` and `variant` (empty: xkbcommon's defaults, which follow
  // XKB_DEFAULT_LAYOUT and the like). Error: the names do not compile.
  static Result<XkbLayout> from_names(const std::string& layout, const std::string& variant);
  // A keymap in xkb's text format, as a compositor sends it to its clients.
  static Result<XkbLayout> from_text(std::string_view text);

  xkb_keymap* keymap() const { return keymap_.get(); }
  // The keymap in xkb's text format.
  std::string text() const;

  // The key and level modifiers that type `keysym`, preferring the lowest level and the lowest
  // key code; only key codes 9..255 (those X clients can read too) and levels reachable with
  // Shift, AltGr (Mod5), Control or Alt count.
  std::optional<KeyLocation> locate(xkb_keysym_t keysym) const;
  // Key codes that have a name but no symbols, lowest first, within the X range 9..255.
  std::vector<xkb_keycode_t> spare_keycodes() const;
  // The keymap text with each of `extras` on its own spare key code (one level), and the key
  // codes chosen, in the order of `extras`. Error: more extras than spare key codes.
  Result<std::pair<std::string, std::vector<xkb_keycode_t>>> with_extras(
      const std::vector<xkb_keysym_t>& extras) const;

  // The evdev form of `keysym` on this layout; nothing when the layout cannot type it.
  std::optional<EvdevStroke> evdev_stroke(xkb_keysym_t keysym) const;

 private:
  XkbLayout(std::shared_ptr<xkb_context> context, XkbKeymapPtr keymap)
      : context_(std::move(context)), keymap_(std::move(keymap)) {}
  // The keysym that, pressed alone, sets modifier `name`; 0 for modifiers the program cannot
  // press.
  static xkb_keysym_t keysym_setting_modifier(std::string_view name);
  bool mask_is_pressable(xkb_mod_mask_t mask) const;

  std::shared_ptr<xkb_context> context_;
  XkbKeymapPtr keymap_;
};

}  // namespace thumbdeck
