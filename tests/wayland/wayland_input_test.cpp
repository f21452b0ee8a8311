// The Wayland input path end to end: a headless sway with foot running bash; the real engine
// thread fed by an SDL virtual controller and the type_text command, both posting through the
// process's one input service on the virtual-keyboard backend. What bash does (files it
// writes) is the evidence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "commands/input_commands.h"
#include "commands/window_context.h"
#include "engine/engine_loop.h"
#include "engine/engine_shared.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/wayland_window_query.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "sway_session.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::wait_until;

class WaylandSession : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<testing::SwaySession>(temp_.path());
    ASSERT_TRUE(session_->start_compositor()) << session_->logs();
    ASSERT_TRUE(session_->start_terminal()) << session_->logs();
    const LinuxSession detected = detect_linux_session();
    ASSERT_EQ(choose_input_path(detected), InputPath::WaylandVirtualKeyboard);
    service_ = make_linux_input_service(InputPath::WaylandVirtualKeyboard);
    platform_.open_input = service_->factory();
    platform_.frontmost_app = choose_window_context(detected).query;
  }

  void TearDown() override {
    if (engine_.joinable()) {
      engine_.request_stop();
      engine_.join();
    }
  }

  // The engine thread in the terminal profile for bash.
  void start_engine() {
    auto controller = VirtualController::attach();
    ASSERT_TRUE(controller) << controller.error();
    controller_ = std::move(controller).value();
    auto gamepad = open_sdl_gamepad();
    ASSERT_TRUE(gamepad) << gamepad.error();
    gamepad_ = std::move(gamepad).value();
    shared_.update_settings([](EngineSettings& s) {
      s.active_profile = Profile::Terminal;
      s.terminal_variant = TerminalVariant::Bash;
    });
    engine_ = std::jthread([this](std::stop_token stop) {
      const SteadyClock clock;
      run_mapping_engine_until(*gamepad_, shared_, service_->factory(), clock, stop);
    });
    ASSERT_TRUE(wait_until([&] { return shared_.copy_state().connected; }));
  }

  void tap(const std::string& button, std::chrono::milliseconds hold = 100ms) {
    controller_->set_button(button, true);
    std::this_thread::sleep_for(hold);
    controller_->set_button(button, false);
    std::this_thread::sleep_for(100ms);
  }

  void type(const std::string& text) {
    auto typed = type_text(platform_.open_input, text);
    ASSERT_TRUE(typed) << typed.error();
  }

  fs::path out(const std::string& name) const { return session_->work() / name; }

  testing::TempDir temp_;
  std::unique_ptr<testing::SwaySession> session_;
  std::shared_ptr<InputService> service_;
  PlatformServices platform_;
  std::unique_ptr<VirtualController> controller_;
  std::unique_ptr<GamepadContext> gamepad_;
  EngineShared shared_;
  std::jthread engine_;
};

TEST_F(WaylandSession, TypedTextAndSubmitRunACommandWithUnicodeByteExact) {
  start_engine();
  const std::string text = "é ✓ 日本語 ÆØÅ ñ € ~`!@#$%^&*()_+{}|:\"<>?";
  type("printf '%s' '" + text + "' > " + out("typed.txt").string());
  tap("south");  // submit: Return
  ASSERT_TRUE(wait_until([&] { return fs::exists(out("typed.txt")); })) << session_->logs();
  EXPECT_TRUE(wait_until([&] { return read_text(out("typed.txt")) == text; }))
      << read_text(out("typed.txt"));
  const auto events = shared_.copy_state().action_events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].semantic_action, "submit");
  EXPECT_TRUE(events[0].available) << events[0].unavailable_reason.value_or("");
}

TEST_F(WaylandSession, HeldWestInterruptsASleep) {
  start_engine();
  type("sleep 30\n");
  std::this_thread::sleep_for(300ms);
  tap("west", 700ms);  // interrupt after 350 ms of hold: Control+c
  type("echo $? > " + out("status.txt").string() + "\n");
  ASSERT_TRUE(wait_until([&] { return read_text(out("status.txt")) == "130\n"; }, 5s))
      << read_text(out("status.txt"));
}

TEST_F(WaylandSession, WordLeftInTheCommandLayerEditsTheLine) {
  start_engine();
  type("> " + out("words.txt").string() + " echo two");
  controller_->set_axis("left_trigger", 1.0);
  std::this_thread::sleep_for(50ms);
  tap("dpad_left");  // word left in bash: Escape, b
  controller_->set_axis("left_trigger", 0.0);
  std::this_thread::sleep_for(50ms);
  type("one ");
  tap("south");
  EXPECT_TRUE(wait_until([&] { return read_text(out("words.txt")) == "one two\n"; }))
      << read_text(out("words.txt"));
}

TEST_F(WaylandSession, WindowContextNamesFootAndItsTitle) {
  const auto app = wayland_frontmost_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "foot");
  EXPECT_EQ(app->window_title, "bash in foot");
  const Json record = get_window_context(platform_.frontmost_app).value();
  EXPECT_EQ(record["app_name"], "foot");
  EXPECT_EQ(record["window_title"], "bash in foot");
  EXPECT_EQ(record["app_id"], "foot");
}

#ifdef THUMBDECK_APP
TEST_F(WaylandSession, TheAppsOwnWindowMapsAsANativeClient) {
  // No XWayland in this session: a window that maps at all is a Wayland client.
  testing::ChildProcess app;
  ASSERT_TRUE(app.start({THUMBDECK_APP}, temp_.path() / "app.log"));
  const bool mapped = wait_until(
      [] {
        const auto focused = wayland_frontmost_app();
        // GTK names the window after the application id, or after the program when there is
        // no session bus to register the application on (as here).
        return focused && focused->window_title == "Thumbdeck" &&
               (focused->name == "dev.thumbdeck.Thumbdeck" || focused->name == "thumbdeck");
      },
      30s);
  const auto seen = wayland_frontmost_app().value_or(FrontmostApp{});
  EXPECT_TRUE(mapped) << "focused: " << seen.name.value_or("(none)") << " \"" << seen.window_title
                      << "\"\n"
                      << read_text(temp_.path() / "app.log");
}
#endif

TEST_F(WaylandSession, ACompositorThatGoesAwayIsAnErrorThenAFreshConnection) {
  auto handle = service_->open_handle();
  ASSERT_TRUE(handle) << handle.error();
  ASSERT_TRUE((*handle)->key(KeyCode::of(U'x'), KeyDirection::Click));
  session_->stop_compositor();

  const Status lost = (*handle)->key(KeyCode::named(Key::Return), KeyDirection::Click);
  ASSERT_FALSE(lost);
  EXPECT_NE(lost.error().find("Wayland compositor"), std::string::npos) << lost.error();
  EXPECT_TRUE(service_->status().error);

  ASSERT_TRUE(session_->start_compositor()) << session_->logs();
  ASSERT_TRUE(session_->start_terminal()) << session_->logs();
  ASSERT_TRUE((*handle)->type_text("echo back > " + out("back.txt").string() + "\n"));
  EXPECT_TRUE(wait_until([&] { return read_text(out("back.txt")) == "back\n"; }));
  EXPECT_FALSE(service_->status().error);
}

}  // namespace
}  // namespace thumbdeck

int main(int argc, char** argv) {
  // Sway refuses to run as root; everything here (the engine included) runs as "nobody".
  thumbdeck::testing::drop_root_privileges();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
