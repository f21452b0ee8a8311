#include "app/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/fake/fake_gamepad.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

struct NullSink : EventSink {
  void emit(const std::string&, const Json&) override {}
};

PlatformServices fake_platform(std::shared_ptr<FakeGamepadState> pads) {
  PlatformServices p;
  p.platform_name = "test";
  if (pads) {
    p.open_gamepad = [pads]() -> Result<std::unique_ptr<GamepadContext>> {
      return std::unique_ptr<GamepadContext>(std::make_unique<FakeGamepad>(pads));
    };
  } else {
    p.open_gamepad = []() -> Result<std::unique_ptr<GamepadContext>> {
      return make_error("no controller support here");
    };
  }
  return p;
}

TerminalVariant restored_variant(const std::string& settings_text) {
  testing::TempDir dir;
  if (!settings_text.empty())
    std::ofstream(dir.path() / "thumbdeck-settings.json") << settings_text;
  NullSink sink;
  Application app(fake_platform(nullptr), sink, dir.path());
  EXPECT_TRUE(app.setup());
  return app.engine()->copy_settings().terminal_variant;
}

TEST(Startup, RestoresOnlyAnExactSavedTerminalVariant) {
  struct Case {
    const char* file;
    TerminalVariant expected;
  };
  const Case cases[] = {
      {R"({"terminalVariant": "powershell"})", TerminalVariant::Powershell},
      {R"({"terminalVariant": "zsh", "aiSettings": {}})", TerminalVariant::Zsh},
      {R"({"terminalVariant": "PowerShell"})", TerminalVariant::Unknown},
      {R"({"terminalVariant": 3})", TerminalVariant::Unknown},
      {R"({"other": "bash"})", TerminalVariant::Unknown},
      {"", TerminalVariant::Unknown},
      {"not json at all", TerminalVariant::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(restored_variant(c.file), c.expected) << c.file;
}

TEST(Startup, SettingsThatCannotBeReadFailSetup) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "thumbdeck-settings.json");
  NullSink sink;
  Application app(fake_platform(nullptr), sink, dir.path());
  const Status status = app.setup();
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("thumbdeck-settings.json"), std::string::npos);
}

TEST(Startup, WithoutAGamepadLibraryCommandsStillAnswer) {
  testing::TempDir dir;
  NullSink sink;
  Application app(fake_platform(nullptr), sink, dir.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app.setup());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("🎮 ", 0), 0u) << err;
  EXPECT_NE(err.find("no controller support here"), std::string::npos);
  const Reply reply = app.dispatcher().dispatch("get_controller_state", Json::object());
  ASSERT_TRUE(reply.ok && reply.ready_value);
  const Json value = Json::parse(*reply.ready_value);
  EXPECT_EQ(value["connected"], false);
  EXPECT_EQ(value["name"], "No controller");
}

TEST(Startup, ReportsControllersPresentAtStartAndPublishesTheFirst) {
  testing::TempDir dir;
  auto pads = std::make_shared<FakeGamepadState>();
  pads->controllers = {{"7", "First Pad", true}, {"9", "Second Pad", true}};
  GamepadReading first;
  first.buttons[static_cast<std::size_t>(GamepadButton::South)] = ButtonReading{true, 1.0f};
  GamepadReading second;
  second.buttons[static_cast<std::size_t>(GamepadButton::East)] = ButtonReading{true, 1.0f};
  pads->readings = {{"7", first}, {"9", second}};
  NullSink sink;
  Application app(fake_platform(pads), sink, dir.path());
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(app.setup());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("🎮 Found gamepad at startup: 7 - First Pad (connected: true)\n"),
            std::string::npos);
  Json state = Json::object();
  for (int i = 0; i < 200 && state.value("connected", false) == false; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state =
        Json::parse(*app.dispatcher().dispatch("get_controller_state", Json::object()).ready_value);
  }
  EXPECT_EQ(state["name"], "First Pad");
  EXPECT_EQ(state["buttons"]["south"], true);
  EXPECT_EQ(state["buttons"]["east"], false);
}

}  // namespace
}  // namespace thumbdeck
