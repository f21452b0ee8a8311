/*
 * Tests the Application's start-up and lifetime over a fake platform and a temporary data
 * directory. They cover restoring the saved terminal variant, failing setup on settings that
 * cannot be read, running with no gamepad library, reporting the controllers present at start, the
 * engine thread stopping with the application, and merging controller changes into one event per
 * burst. Most tests build an Application, call setup(), then ask its dispatcher or engine. The
 * engine thread updates state on its own schedule, so checks poll with a bounded wait instead of
 * reading once.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/controller_change_notice.h"
#include "platform/fake/fake_gamepad.h"
#include "settings/input_path_setting.h"
#include "support/fifo.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

struct NullSink : EventSink {
  void emit(const std::string&, const Json&) override {}
};

// With shared pad state, each open returns a new FakeGamepad over the same state, so the test can
// change readings and see polls and destruction. Without it, opening fails with a message the
// stderr test looks for.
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

// A settings file is written only for non-empty text, so the "" case covers a missing file. Setup
// must succeed for every case, even text that is not JSON.
TerminalVariant restored_variant(const std::string& settings_text) {
  testing::TempDir dir;
  if (!settings_text.empty())
    std::ofstream(dir.path() / "thumbdeck-settings.json") << settings_text;
  NullSink sink;
  Application app(fake_platform(nullptr), sink, dir.path());
  EXPECT_TRUE(app.setup());
  return app.engine()->copy_settings().terminal_variant;
}

// Only an exact lowercase name restores a variant. "PowerShell" with other casing, a number, a
// missing key, no file and invalid JSON all give Unknown.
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

// What sits at the settings path and cannot be read ends the start at once with the path and
// the reason, and stays as it was; the input path read before the start falls back to
// automatic without waiting either.
TEST(Startup, SettingsThatCannotBeReadFailSetup) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"directory", [](const fs::path& p) { fs::create_directories(p); }, "a directory"},
      {"FIFO", [](const fs::path& p) { testing::make_fifo(p); }, "a FIFO (named pipe)"},
      {"oversized",
       [](const fs::path& p) {
         std::ofstream(p) << "{}";
         fs::resize_file(p, kMaxSettingsFileBytes + 1);
       },
       "larger than the 4 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path settings = dir.path() / "thumbdeck-settings.json";
    c.arrange(settings);
    NullSink sink;
    Application app(fake_platform(nullptr), sink, dir.path());
    std::string input_path;
    Status status;
    // The FIFO case would block an ordinary open. The call must return without waiting, both when
    // the input path is read and when setup runs.
    ASSERT_TRUE(testing::returns_without_waiting(settings, [&] {
      input_path = stored_input_path_in(settings);
      status = app.setup();
    }));
    EXPECT_EQ(input_path, "automatic");
    ASSERT_FALSE(status);
    // rfind at position 0 returning 0 means the error begins with the "Could not read <path>: "
    // prefix.
    EXPECT_EQ(status.error().rfind("Could not read " + settings.string() + ": ", 0), 0u)
        << status.error();
    EXPECT_NE(status.error().find(c.reason), std::string::npos) << status.error();
    if (c.name == "oversized") {
      EXPECT_EQ(fs::file_size(settings), kMaxSettingsFileBytes + 1);
    }
    // The directory still holds one entry, the settings path itself, so a failed start writes
    // nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(Startup, WithoutAGamepadLibraryCommandsStillAnswer) {
  testing::TempDir dir;
  NullSink sink;
  Application app(fake_platform(nullptr), sink, dir.path());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app.setup());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The start-up report on stderr begins with the gamepad emoji and carries the open error.
  // Commands still answer, reporting no controller.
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
  // Two pads press different buttons. The published state must show the first pad's South and not
  // the second pad's East.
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
  // Polls up to 200 times 5 ms, about one second, until the engine thread publishes a connected
  // controller.
  for (int i = 0; i < 200 && state.value("connected", false) == false; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state =
        Json::parse(*app.dispatcher().dispatch("get_controller_state", Json::object()).ready_value);
  }
  EXPECT_EQ(state["name"], "First Pad");
  EXPECT_EQ(state["buttons"]["south"], true);
  EXPECT_EQ(state["buttons"]["east"], false);
}

// emit runs on the engine thread while the test counts, so both go through the mutex.
struct RecordingSink : EventSink {
  void emit(const std::string& event, const Json&) override {
    std::lock_guard lock(mutex);
    events.push_back(event);
  }
  std::size_t count(const std::string& event) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

// Waits at most 400 times 5 ms, about two seconds, checking `done` before each sleep.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The engine thread belongs to the Application: when it goes, the thread has stopped and
// closed the gamepad library, and nothing touches the controller any more.
TEST(Lifecycle, NoEngineRunsAfterTheApplicationIsGone) {
  testing::TempDir dir;
  auto pads = std::make_shared<FakeGamepadState>();
  pads->controllers = {{"7", "Pad", true}};
  pads->readings = {{"7", GamepadReading{}}};
  {
    NullSink sink;
    Application app(fake_platform(pads), sink, dir.path());
    ASSERT_TRUE(app.setup());
    // Waiting for a connection ensures the engine thread is running and polling before the
    // application is destroyed.
    ASSERT_TRUE(eventually([&] { return app.engine()->copy_state().connected; }));
  }
  const auto [destroyed, polls] = pads->inspect(
      [](FakeGamepadState& s) { return std::make_pair(s.context_destroyed, s.event_polls); });
  // The context is already destroyed right after the scope ends, so the application's destructor
  // stopped the thread before returning. The poll count then holds still for 50 ms.
  EXPECT_TRUE(destroyed);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pads->inspect([](FakeGamepadState& s) { return s.event_polls; }), polls);
}

// The page rests its poll between bursts; each burst of record changes sends one event.
TEST(Lifecycle, ABurstOfControllerChangesSendsOneEvent) {
  testing::TempDir dir;
  auto pads = std::make_shared<FakeGamepadState>();
  pads->controllers = {{"7", "Pad", true}};
  GamepadReading rest;
  rest.buttons[static_cast<std::size_t>(GamepadButton::North)] = ButtonReading{};
  pads->readings = {{"7", rest}};
  RecordingSink sink;
  Application app(fake_platform(pads), sink, dir.path());
  ASSERT_TRUE(app.setup());
  // The first record with the controller in it.
  ASSERT_TRUE(eventually([&] { return sink.count(kControllerChangedEvent) == 1; }));
  // Sleeping past the burst gap ends the first burst, so the next change starts a new one.
  std::this_thread::sleep_for(kControllerBurstGap + std::chrono::milliseconds(100));

  const auto set_north = [&](bool down) {
    pads->change([down](FakeGamepadState& s) {
      s.readings["7"].buttons[static_cast<std::size_t>(GamepadButton::North)] =
          ButtonReading{down, down ? 1.0f : 0.0f};
    });
  };
  // Three presses and three releases make six changes, each waited for so the engine sees it.
  // Together with the first event they should make two events.
  for (int i = 0; i < 3; ++i) {
    set_north(true);
    ASSERT_TRUE(eventually([&] { return app.engine()->copy_state().buttons.at("north"); }));
    set_north(false);
    ASSERT_TRUE(eventually([&] { return !app.engine()->copy_state().buttons.at("north"); }));
  }
  EXPECT_EQ(sink.count(kControllerChangedEvent), 2u) << "six changes in one burst";
}

TEST(ControllerNotice, OneEventPerBurstOfChanges) {
  using ms = std::chrono::milliseconds;
  struct Case {
    std::vector<int> changes_at_ms;
    std::size_t events;
  };
  const Case cases[] = {
      {{0}, 1},
      {{0, 10, 20, 400, 890}, 1},  // each change within the gap of the one before
      {{0, 499, 998}, 1},
      {{0, 500}, 2},  // a quiet spell of exactly the gap starts a burst
      {{0, 100, 700, 710, 2000}, 3},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    std::chrono::steady_clock::time_point now{};
    // The notice reads time through this lambda, so each change is stamped with `now` as the loop
    // sets it. No real time passes.
    ControllerChangeNotice notice(sink, [&] { return now; });
    for (const int at : c.changes_at_ms) {
      // Each change sits at its offset in ms after a fixed base one hour past the clock's epoch.
      // In the last case, 100 to 700 is 600 ms, more than the 500 ms gap, so a second burst
      // begins; 710 joins it, and 2000 begins a third, giving 3.
      now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + ms(at);
      notice.record_changed();
    }
    EXPECT_EQ(sink.count(kControllerChangedEvent), c.events) << c.changes_at_ms.size();
  }
}

}  // namespace
}  // namespace thumbdeck
