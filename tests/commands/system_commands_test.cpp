// The input and system settings through the real dispatcher, settings store and files: the
// tuning reaches the engine and survives a restart, the autostart entry appears and goes in a
// temporary XDG_CONFIG_HOME, and "Start Minimized" is what the window shell reads.
#include "commands/system_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "application_fixture.h"
#include "settings/autostart.h"
#include "settings/input_path_setting.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

// Each test points XDG_CONFIG_HOME at a fresh temporary directory so that the autostart entry is
// written there. The variable's previous value is put back afterwards.
class SystemCommands : public testing::ApplicationTest {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv overwrites it, because the pointer from getenv is not
    // guaranteed to stay valid after that.
    if (previous) saved_config_ = previous;
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value means "was unset", so an XDG_CONFIG_HOME that was set to an empty
    // string is restored as unset.
    if (saved_config_.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    }
  }
  // The autostart file the application is expected to create under the temporary config directory.
  fs::path entry() const { return config_.path() / "autostart/dev.thumbdeck.Thumbdeck.desktop"; }
  // Writes the settings file by hand before start(), to test how stored values are read back.
  void write_settings(const std::string& text) const {
    std::ofstream(data_.path() / kSettingsFileName) << text;
  }

  testing::TempDir config_;
  std::string saved_config_;
};

TEST_F(SystemCommands, FreshSettingsAreTheEngineDefaults) {
  auto app = start();
  const Reply reply = call(*app, "get_system_settings");
  ASSERT_TRUE(reply.ok) << reply.error_text();
  // The record is compared as dumped text, so key names, key order and the defaults (15 and 60, in
  // whole percent) are all pinned.
  EXPECT_EQ(reply.value.dump(),
            R"({"stickDeadzone":15,"triggerThreshold":60,"launchOnStartup":false,)"
            R"("startMinimized":false,"inputPath":"automatic"})");
}

TEST_F(SystemCommands, InputSettingsReachTheEngineAndSurviveARestart) {
  {
    auto app = start();
    const Reply reply =
        call(*app, "set_input_settings", {{"stickDeadzone", 30}, {"triggerThreshold", 25}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["stickDeadzone"], 30);
    const InputTuning tuning = app->engine()->copy_settings().input_tuning;
    EXPECT_DOUBLE_EQ(tuning.stick_deadzone, 0.30);
    EXPECT_DOUBLE_EQ(tuning.trigger_threshold, 0.25);
  }
  // The first application was destroyed when its block closed, so this one can only get 0.30 and
  // 0.25 from the stored settings.
  auto again = start();
  const InputTuning tuning = again->engine()->copy_settings().input_tuning;
  EXPECT_DOUBLE_EQ(tuning.stick_deadzone, 0.30);
  EXPECT_DOUBLE_EQ(tuning.trigger_threshold, 0.25);
}

TEST_F(SystemCommands, OutOfRangeInputSettingsChangeNothing) {
  auto app = start();
  // Each case puts exactly one value outside its range (dead zone 0 to 50, threshold 10 to 90) and
  // keeps the other inside it. The error therefore names that one field and echoes the rejected
  // number.
  const struct {
    int deadzone;
    int threshold;
    const char* error;
  } cases[] = {
      {51, 50, "Stick dead zone must be between 0% and 50%, not 51%"},
      {-1, 50, "Stick dead zone must be between 0% and 50%, not -1%"},
      {10, 5, "Trigger threshold must be between 10% and 90%, not 5%"},
      {10, 95, "Trigger threshold must be between 10% and 90%, not 95%"},
  };
  for (const auto& c : cases) {
    const Reply reply = call(*app, "set_input_settings",
                             {{"stickDeadzone", c.deadzone}, {"triggerThreshold", c.threshold}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error_text(), c.error);
  }
  // After four rejected calls the tuning still equals the defaults, and no stickDeadzone key was
  // ever written to the settings file.
  EXPECT_EQ(app->engine()->copy_settings().input_tuning, InputTuning{});
  std::stringstream text;
  text << std::ifstream(data_.path() / kSettingsFileName).rdbuf();
  EXPECT_EQ(text.str().find("stickDeadzone"), std::string::npos) << text.str();
}

TEST_F(SystemCommands, StoredValuesOutOfRangeOrOfAnotherTypeAreIgnored) {
  // 80 is above the 50% limit, "50" is a string where a number is expected, and "yes" is a string
  // where a boolean is expected. Each falls back to its default.
  write_settings(R"({"stickDeadzone": 80, "triggerThreshold": "50", "startMinimized": "yes"})");
  auto app = start();
  EXPECT_EQ(app->engine()->copy_settings().input_tuning, InputTuning{});
  EXPECT_FALSE(app->starts_minimized());
}

TEST_F(SystemCommands, InputPathIsStoredForTheNextStart) {
  auto app = start();
  Reply reply = call(*app, "set_input_path", {{"path", "uinput"}});
  ASSERT_TRUE(reply.ok) << reply.error_text();
  EXPECT_EQ(reply.value["inputPath"], "uinput");
  // What the next start reads before the application opens its stores.
  EXPECT_EQ(stored_input_path_in(data_.path() / kSettingsFileName), "uinput");

  // "xtest" is not a known path id, so the call fails and the stored "uinput" stays.
  reply = call(*app, "set_input_path", {{"path", "xtest"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error_text(), "Unknown input path: xtest");
  EXPECT_EQ(call(*app, "get_system_settings").value["inputPath"], "uinput");

  // The stored id is matched exactly, so "XTest" reads back as "automatic", and so does a settings
  // file that does not exist.
  write_settings(R"({"inputPath": "XTest"})");
  EXPECT_EQ(stored_input_path_in(data_.path() / kSettingsFileName), "automatic");
  EXPECT_EQ(stored_input_path_in(data_.path() / "missing.json"), "automatic");
}

TEST_F(SystemCommands, LaunchOnStartupWritesAndRemovesTheAutostartEntry) {
  auto app = start();
  Reply reply = call(*app, "set_launch_on_startup", {{"enabled", true}});
  ASSERT_TRUE(reply.ok) << reply.error_text();
  EXPECT_EQ(reply.value["launchOnStartup"], true);
  std::stringstream text;
  text << std::ifstream(entry()).rdbuf();
  // The entry must begin with these three lines in this order.
  EXPECT_EQ(text.str().rfind("[Desktop Entry]\nType=Application\nName=Thumbdeck\n", 0), 0u);
  // The Exec value must start with a quote, which is what keeps a path containing spaces as one
  // argument.
  EXPECT_NE(text.str().find("\nExec=\""), std::string::npos) << text.str();

  reply = call(*app, "set_launch_on_startup", {{"enabled", false}});
  ASSERT_TRUE(reply.ok) << reply.error_text();
  EXPECT_EQ(reply.value["launchOnStartup"], false);
  EXPECT_FALSE(fs::exists(entry()));
  // Removing what is not there is not an error.
  EXPECT_TRUE(call(*app, "set_launch_on_startup", {{"enabled", false}}).ok);
}

TEST(AutostartEntry, ExecQuotesThePathAsOneArgument) {
  // In the expected text the path is wrapped in quotes. Each " and $ is preceded by two
  // backslashes, a backslash becomes four backslashes, and % becomes %%.
  const std::string text = autostart_entry_text(R"(/opt/a "b"/$x%\thumbdeck)");
  EXPECT_NE(text.find("\nExec=\"/opt/a \\\\\"b\\\\\"/\\\\$x%%\\\\\\\\thumbdeck\"\n"),
            std::string::npos)
      << text;
}

TEST_F(SystemCommands, StartMinimizedIsStoredForTheWindow) {
  {
    auto app = start();
    // A fresh data directory has no stored flag, so the window shell is not told to start
    // minimized.
    EXPECT_FALSE(app->starts_minimized());
    const Reply reply = call(*app, "set_start_minimized", {{"enabled", true}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["startMinimized"], true);
  }
  // A new application reads the flag that the previous one stored.
  EXPECT_TRUE(start()->starts_minimized());
}

}  // namespace
}  // namespace thumbdeck
