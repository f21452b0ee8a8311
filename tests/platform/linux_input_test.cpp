// The input path a session gets: THUMBDECK_INPUT wins over the stored setting, which wins over
// what the session offers.
#include "platform/linux/linux_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace thumbdeck {
namespace {

TEST(LinuxInputPath, EnvironmentThenSettingThenSession) {
  struct Case {
    const char* environment;  // THUMBDECK_INPUT; null: unset
    std::string setting;
    InputPath path;
  };
  const std::vector<Case> cases = {
      {nullptr, "", InputPath::X11},
      {nullptr, "automatic", InputPath::X11},
      {nullptr, "uinput", InputPath::Uinput},
      {nullptr, "wayland", InputPath::WaylandVirtualKeyboard},
      {nullptr, "bogus", InputPath::X11},
      {"x11", "uinput", InputPath::X11},
      {"uinput", "automatic", InputPath::Uinput},
  };
  ::unsetenv("WAYLAND_DISPLAY");  // no compositor to ask
  ::setenv("DISPLAY", ":99", 1);
  for (const Case& c : cases) {
    if (c.environment != nullptr) {
      ::setenv("THUMBDECK_INPUT", c.environment, 1);
    } else {
      ::unsetenv("THUMBDECK_INPUT");
    }
    EXPECT_EQ(choose_input_path(detect_linux_session(c.setting)), c.path)
        << (c.environment ? c.environment : "(unset)") << " / " << c.setting;
  }
  ::unsetenv("THUMBDECK_INPUT");
}

}  // namespace
}  // namespace thumbdeck
