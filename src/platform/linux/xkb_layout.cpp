/*
 * Compiles xkbcommon keymaps from rule names or keymap text and answers which key and modifiers
 * produce a keysym. keysym_for_key and keysym_for_text_character turn keys and characters into
 * keysyms. locate() finds a key code and a pressable modifier mask, and evdev_stroke() turns that
 * into an evdev code plus the modifier keys to hold. For keysyms absent from the keymap,
 * with_extras() writes them onto unused key codes and returns the edited keymap text.
 */
#include "platform/linux/xkb_layout.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>

namespace thumbdeck {
namespace {

constexpr xkb_keycode_t kEvdevOffset = 8;  // xkb key code = evdev code + 8
constexpr xkb_keycode_t kLowestKeycode = 9;
constexpr xkb_keycode_t kHighestKeycode = 255;  // what X clients (XWayland) can still read

// Null when xkbcommon cannot create a context; both constructors below turn that into the same
// error.
std::shared_ptr<xkb_context> new_context() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return nullptr;
  return std::shared_ptr<xkb_context>(context, XkbContextDeleter{});
}

}  // namespace

xkb_keysym_t keysym_for_key(const KeyCode& key) {
  switch (key.key) {
    case Key::Return:
      return XKB_KEY_Return;
    case Key::Escape:
      return XKB_KEY_Escape;
    case Key::Tab:
      return XKB_KEY_Tab;
    case Key::Space:
      return XKB_KEY_space;
    case Key::Backspace:
      return XKB_KEY_BackSpace;
    case Key::Delete:
      return XKB_KEY_Delete;
    case Key::Up:
      return XKB_KEY_Up;
    case Key::Down:
      return XKB_KEY_Down;
    case Key::Left:
      return XKB_KEY_Left;
    case Key::Right:
      return XKB_KEY_Right;
    case Key::Home:
      return XKB_KEY_Home;
    case Key::End:
      return XKB_KEY_End;
    case Key::PageUp:
      return XKB_KEY_Prior;
    case Key::PageDown:
      return XKB_KEY_Next;
    case Key::F12:
      return XKB_KEY_F12;
    case Key::F13:
      return XKB_KEY_F13;
    case Key::F14:
      return XKB_KEY_F14;
    case Key::F15:
      return XKB_KEY_F15;
    case Key::F16:
      return XKB_KEY_F16;
    case Key::F17:
      return XKB_KEY_F17;
    case Key::F18:
      return XKB_KEY_F18;
    case Key::Control:
      return XKB_KEY_Control_L;
    case Key::Shift:
      return XKB_KEY_Shift_L;
    case Key::Option:
      return XKB_KEY_Alt_L;
    case Key::Command:
      return XKB_KEY_Super_L;
    case Key::Character:
      return keysym_for_text_character(key.character);
  }
  // Reached only for Key values the switch does not list; NoSymbol makes locate() answer nothing.
  return XKB_KEY_NoSymbol;
}

// Both line-ending characters type Return and tab types Tab; every other character goes through
// xkbcommon's UTF-32 mapping.
xkb_keysym_t keysym_for_text_character(char32_t c) {
  if (c == U'\n' || c == U'\r') return XKB_KEY_Return;
  if (c == U'\t') return XKB_KEY_Tab;
  return xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
}

// with_extras() writes this name into keymap text; when xkbcommon reports no name, the text is
// "keysym " and the decimal value.
std::string keysym_name(xkb_keysym_t keysym) {
  std::array<char, 64> buffer{};
  if (xkb_keysym_get_name(keysym, buffer.data(), buffer.size()) < 0)
    return "keysym " + std::to_string(keysym);
  return buffer.data();
}

// An empty layout or variant is passed as null so xkbcommon fills in its default, and the error
// then names the layout "(default)".
Result<XkbLayout> XkbLayout::from_names(const std::string& layout, const std::string& variant) {
  auto context = new_context();
  if (!context) return make_error("xkbcommon could not create a context");
  xkb_rule_names names{};
  names.layout = layout.empty() ? nullptr : layout.c_str();
  names.variant = variant.empty() ? nullptr : variant.c_str();
  XkbKeymapPtr keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) {
    return make_error("the keyboard layout " +
                      (layout.empty() ? std::string("(default)") : layout) + " does not compile");
  }
  return XkbLayout(std::move(context), std::move(keymap));
}

Result<XkbLayout> XkbLayout::from_text(std::string_view text) {
  auto context = new_context();
  if (!context) return make_error("xkbcommon could not create a context");
  XkbKeymapPtr keymap(xkb_keymap_new_from_buffer(context.get(), text.data(), text.size(),
                                                 XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return make_error("the keymap does not compile");
  return XkbLayout(std::move(context), std::move(keymap));
}

// Empty when xkbcommon cannot serialize the keymap; with_extras() then finds no symbols section.
std::string XkbLayout::text() const {
  char* text = xkb_keymap_get_as_string(keymap_.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return {};
  std::string copy(text);
  free(text);  // NOLINT: xkbcommon hands out malloc'd text
  return copy;
}

// Maps a modifier name to the keysym of a key that sets it, taking Mod5 as set by
// ISO_Level3_Shift. Any other name gives NoSymbol, which makes every mask holding it unpressable.
xkb_keysym_t XkbLayout::keysym_setting_modifier(std::string_view name) {
  if (name == XKB_MOD_NAME_SHIFT) return XKB_KEY_Shift_L;
  if (name == XKB_MOD_NAME_CTRL) return XKB_KEY_Control_L;
  if (name == XKB_MOD_NAME_ALT) return XKB_KEY_Alt_L;
  if (name == "Mod5") return XKB_KEY_ISO_Level3_Shift;
  return XKB_KEY_NoSymbol;
}

// True when every set bit names a modifier that keysym_setting_modifier() can press, so an empty
// mask is always pressable. A mask with only Shift's bit passes; adding a bit whose name is not
// listed fails it.
bool XkbLayout::mask_is_pressable(xkb_mod_mask_t mask) const {
  const xkb_mod_index_t count = xkb_keymap_num_mods(keymap_.get());
  for (xkb_mod_index_t i = 0; i < count && i < 32; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    if (keysym_setting_modifier(xkb_keymap_mod_get_name(keymap_.get(), i)) == XKB_KEY_NoSymbol)
      return false;
  }
  return true;
}

// Searches level by level across every key, so a keysym on level 0 of any key wins over a higher
// level of an earlier key. Only each key's first layout is read. A level counts only when it
// carries exactly this one keysym, and the first pressable mask among its masks is returned.
std::optional<KeyLocation> XkbLayout::locate(xkb_keysym_t keysym) const {
  if (keysym == XKB_KEY_NoSymbol) return std::nullopt;
  xkb_keymap* keymap = keymap_.get();
  // Key codes outside 9 to 255 are never searched, whatever range the keymap declares.
  const xkb_keycode_t min = std::max(xkb_keymap_min_keycode(keymap), kLowestKeycode);
  const xkb_keycode_t max = std::min(xkb_keymap_max_keycode(keymap), kHighestKeycode);
  constexpr xkb_level_index_t kLevels = 8;
  for (xkb_level_index_t level = 0; level < kLevels; ++level) {
    for (xkb_keycode_t kc = min; kc <= max; ++kc) {
      if (xkb_keymap_num_layouts_for_key(keymap, kc) == 0 ||
          level >= xkb_keymap_num_levels_for_key(keymap, kc, 0))
        continue;
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, kc, 0, level, &syms);
      if (count != 1 || syms[0] != keysym) continue;
      // At most 16 masks per level are read; any further ones are ignored.
      std::array<xkb_mod_mask_t, 16> masks{};
      const std::size_t found =
          xkb_keymap_key_get_mods_for_level(keymap, kc, 0, level, masks.data(), masks.size());
      for (std::size_t i = 0; i < found; ++i) {
        if (mask_is_pressable(masks[i])) return KeyLocation{kc, masks[i]};
      }
    }
  }
  return std::nullopt;
}

// Spare codes are those in the 9 to 255 range that have a key name but no symbols in any layout,
// in ascending order.
std::vector<xkb_keycode_t> XkbLayout::spare_keycodes() const {
  xkb_keymap* keymap = keymap_.get();
  std::vector<xkb_keycode_t> spare;
  const xkb_keycode_t min = std::max(xkb_keymap_min_keycode(keymap), kLowestKeycode);
  const xkb_keycode_t max = std::min(xkb_keymap_max_keycode(keymap), kHighestKeycode);
  for (xkb_keycode_t kc = min; kc <= max; ++kc) {
    if (xkb_keymap_key_get_name(keymap, kc) != nullptr &&
        xkb_keymap_num_layouts_for_key(keymap, kc) == 0)
      spare.push_back(kc);
  }
  return spare;
}

// Puts one key line per extra keysym on the next spare code, just before the closing line of
// xkb_symbols, and returns the text with the codes used, aligned by index. For example, extras {X,
// Y} with spare codes {c1, c2, c3} put X on c1 and Y on c2 and return {c1, c2}. The keymap itself
// is not changed.
Result<std::pair<std::string, std::vector<xkb_keycode_t>>> XkbLayout::with_extras(
    const std::vector<xkb_keysym_t>& extras) const {
  std::string text = this->text();
  const std::vector<xkb_keycode_t> spare = spare_keycodes();
  if (extras.size() > spare.size()) {
    return make_error("the keymap has " + std::to_string(spare.size()) + " spare key codes, " +
                      std::to_string(extras.size()) + " are needed");
  }
  const std::size_t symbols = text.find("xkb_symbols");
  // With no xkb_symbols section, end stays npos and the same error follows as for a section with
  // no closing line.
  const std::size_t end = symbols == std::string::npos ? symbols : text.find("\n};", symbols);
  if (end == std::string::npos) return make_error("the keymap text has no symbols section");
  std::string lines;
  std::vector<xkb_keycode_t> codes;
  for (std::size_t i = 0; i < extras.size(); ++i) {
    lines += "\n\tkey <" + std::string(xkb_keymap_key_get_name(keymap_.get(), spare[i])) +
             "> { [ " + keysym_name(extras[i]) + " ] };";
    codes.push_back(spare[i]);
  }
  text.insert(end, lines);
  return std::pair{std::move(text), std::move(codes)};
}

// The evdev code is the xkb key code minus 8, and each modifier in the found mask must itself be
// locatable with an empty mask. For example, key code 38 with Shift's bit, with Shift_L unmodified
// at key code 50, gives code 30 and modifiers {42}.
std::optional<EvdevStroke> XkbLayout::evdev_stroke(xkb_keysym_t keysym) const {
  const std::optional<KeyLocation> location = locate(keysym);
  if (!location || location->keycode < kEvdevOffset) return std::nullopt;
  EvdevStroke stroke;
  stroke.code = location->keycode - kEvdevOffset;
  const xkb_mod_index_t count = xkb_keymap_num_mods(keymap_.get());
  for (xkb_mod_index_t i = 0; i < count && i < 32; ++i) {
    if ((location->mods & (1u << i)) == 0) continue;
    const auto modifier =
        locate(keysym_setting_modifier(xkb_keymap_mod_get_name(keymap_.get(), i)));
    if (!modifier || modifier->mods != 0) return std::nullopt;
    stroke.modifiers.push_back(modifier->keycode - kEvdevOffset);
  }
  return stroke;
}

}  // namespace thumbdeck
