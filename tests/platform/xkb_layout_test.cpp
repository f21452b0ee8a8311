// Keysyms to evdev codes and level modifiers through real xkeyboard-config layouts, and the
// uploaded keymap's extra keysyms.
#include "platform/linux/xkb_layout.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>
#include <vector>

namespace thumbdeck {
namespace {

// One lookup: a layout by name, a character, and the expected evdev stroke, or nullopt when the
// layout has no key for that character.
struct StrokeCase {
  const char* layout;
  char32_t character;
  std::optional<EvdevStroke> expected;
};

// Shift is expected as the left Shift key's evdev code.
const unsigned kShift = KEY_LEFTSHIFT;

TEST(XkbLayout, CharactersBecomeEvdevCodesWithTheirLevelModifiers) {
  // AltGr is whichever key the layout gives ISO_Level3_Shift first; read it from the layout.
  auto de = XkbLayout::from_names("de", "");
  ASSERT_TRUE(de);
  // ISO_Level3_Shift is looked up like any other keysym, so the stroke's code is the key that
  // carries it.
  const auto altgr = de->evdev_stroke(XKB_KEY_ISO_Level3_Shift);
  ASSERT_TRUE(altgr);
  const unsigned kAltGr = altgr->code;

  // In de, y and z swap places; in fr, a sits on KEY_Q and 1 needs Shift on KEY_1. The us layout
  // has no key for é or ✓, so those cases expect nullopt.
  const std::vector<StrokeCase> cases = {
      {"us", U'a', EvdevStroke{KEY_A, {}}},
      {"us", U'A', EvdevStroke{KEY_A, {kShift}}},
      {"us", U'!', EvdevStroke{KEY_1, {kShift}}},
      {"us", U'\n', EvdevStroke{KEY_ENTER, {}}},
      {"us", U'\t', EvdevStroke{KEY_TAB, {}}},
      {"us", U'é', std::nullopt},
      {"us", U'✓', std::nullopt},
      {"de", U'z', EvdevStroke{KEY_Y, {}}},
      {"de", U'y', EvdevStroke{KEY_Z, {}}},
      {"de", U'ü', EvdevStroke{KEY_LEFTBRACE, {}}},
      {"de", U'@', EvdevStroke{KEY_Q, {kAltGr}}},
      {"de", U'€', EvdevStroke{KEY_E, {kAltGr}}},
      {"fr", U'a', EvdevStroke{KEY_Q, {}}},
      {"fr", U'1', EvdevStroke{KEY_1, {kShift}}},
      {"fr", U'é', EvdevStroke{KEY_2, {}}},
      {"fr", U'€', EvdevStroke{KEY_E, {kAltGr}}},
  };
  for (const StrokeCase& c : cases) {
    // Each case builds its layout afresh from the name, with an empty second argument.
    auto layout = XkbLayout::from_names(c.layout, "");
    ASSERT_TRUE(layout) << c.layout;
    EXPECT_EQ(layout->evdev_stroke(keysym_for_text_character(c.character)), c.expected)
        << c.layout << " U+" << std::hex << static_cast<unsigned>(c.character);
  }
}

TEST(XkbLayout, NamedKeysAndModifiersHaveTheirEvdevCodes) {
  auto us = XkbLayout::from_names("us", "");
  ASSERT_TRUE(us);
  // Modifier keys are expected on the left-hand evdev codes, with no level modifiers of their own.
  const std::vector<std::pair<Key, unsigned>> keys = {
      {Key::Return, KEY_ENTER},   {Key::Escape, KEY_ESC},       {Key::Delete, KEY_DELETE},
      {Key::PageUp, KEY_PAGEUP},  {Key::F12, KEY_F12},          {Key::Control, KEY_LEFTCTRL},
      {Key::Option, KEY_LEFTALT}, {Key::Command, KEY_LEFTMETA},
  };
  for (const auto& [key, code] : keys) {
    EXPECT_EQ(us->evdev_stroke(keysym_for_key(KeyCode::named(key))), (EvdevStroke{code, {}}))
        << static_cast<int>(key);
  }
}

TEST(XkbLayout, ExtraKeysymsGoOnSpareKeyCodesAndLeaveTheLayoutAlone) {
  auto us = XkbLayout::from_names("us", "");
  ASSERT_TRUE(us);
  // None of the three extras has a key in the us layout.
  const std::vector<xkb_keysym_t> extras = {xkb_utf32_to_keysym(U'✓'), xkb_utf32_to_keysym(U'日'),
                                            XKB_KEY_eacute};
  // with_extras returns the keymap text and, in the same order as the extras, the keycode each one
  // was given.
  auto with = us->with_extras(extras);
  ASSERT_TRUE(with) << with.error();
  // The text is compiled again so the checks run on what xkbcommon makes of it.
  auto compiled = XkbLayout::from_text(with->first);
  ASSERT_TRUE(compiled) << with->first;
  for (std::size_t i = 0; i < extras.size(); ++i) {
    // Each extra sits at level 0 of its assigned keycode, so no modifier is needed to type it.
    EXPECT_EQ(compiled->locate(extras[i]), (KeyLocation{with->second[i], 0}));
  }
  // Ordinary characters keep their old locations, so adding the extras moved no existing key.
  for (const char32_t c : {U'a', U'Q', U'7', U'/'}) {
    EXPECT_EQ(compiled->locate(keysym_for_text_character(c)),
              us->locate(keysym_for_text_character(c)));
  }
  // One extra more than there are spare keycodes makes with_extras fail.
  const std::vector<xkb_keysym_t> too_many(us->spare_keycodes().size() + 1, XKB_KEY_eacute);
  EXPECT_FALSE(us->with_extras(too_many));
}

}  // namespace
}  // namespace thumbdeck
