// The X11 clipboard through xclip on a private Xvfb: empty, text, another type, emptied. (The
// Wayland clipboard is exercised with a real paste in tests/wayland.)
#include "platform/linux/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/posix/posix_process.h"
#include "support/xvfb.h"

namespace thumbdeck {
namespace {

TEST(X11Clipboard, KeepsWhatIsWrittenInItsTypeAndCanBeEmptied) {
  testing::PrivateXvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  const auto clipboard = session_clipboard(make_posix_process_launcher());
  ASSERT_TRUE(clipboard);

  auto empty = clipboard->read();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->has_value());

  ASSERT_TRUE(clipboard->write({kClipboardTextType, "ünïcode ✓\nline"}));
  auto text = clipboard->read();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, (ClipboardContent{"UTF8_STRING", "ünïcode ✓\nline"}));
  // What was read goes back as it came.
  ASSERT_TRUE(clipboard->write(**text));

  const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
  ASSERT_TRUE(clipboard->write({"image/png", png}));
  auto image = clipboard->read();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, (ClipboardContent{"image/png", png}));

  ASSERT_TRUE(clipboard->clear());
  auto cleared = clipboard->read();
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(!cleared->has_value() || (*cleared)->bytes.empty());
}

}  // namespace
}  // namespace thumbdeck
