// uinput's layout on X11: the X server's own keymap, read again after setxkbmap changes it.
#include "platform/linux/x11_keymap.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <string>

#include "support/xvfb.h"

namespace thumbdeck {
namespace {

TEST(X11ServerLayout, IsTheServersKeymapAndFollowsALayoutChange) {
  testing::PrivateXvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  // The private Xvfb's keymap puts y on KEY_Y and has no key for ü.
  auto us = x11_server_layout(xvfb.display());
  ASSERT_TRUE(us) << us.error();
  EXPECT_EQ(us->evdev_stroke(XKB_KEY_y), (EvdevStroke{KEY_Y, {}}));
  EXPECT_FALSE(us->evdev_stroke(XKB_KEY_udiaeresis));

  const std::string change = "setxkbmap -display " + xvfb.display() + " de";
  // setxkbmap changes the server's keymap itself, so reading it again gives the German layout,
  // with y on KEY_Z and ü on KEY_LEFTBRACE.
  ASSERT_EQ(std::system(change.c_str()), 0);
  auto de = x11_server_layout(xvfb.display());
  ASSERT_TRUE(de) << de.error();
  EXPECT_EQ(de->evdev_stroke(XKB_KEY_y), (EvdevStroke{KEY_Z, {}}));
  EXPECT_EQ(de->evdev_stroke(XKB_KEY_udiaeresis), (EvdevStroke{KEY_LEFTBRACE, {}}));

  // A display with no server behind it yields an error instead of a layout.
  EXPECT_FALSE(x11_server_layout(":999"));
}

}  // namespace
}  // namespace thumbdeck
