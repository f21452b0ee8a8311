// The profile follows real terminals: Debian's xterm on a private Xvfb under a real window
// manager, running bash, zsh, tmux and the coding tools installed from npm (the versions pinned in
// tools/package-lock.json), each started by name at the shell's prompt with keys typed through
// XTest. The application is the real core with the X11 window query, its notices and the POSIX
// process launcher; the test reads what it puts in effect through its commands.
//
// The tools run offline: Claude Code stays in the foreground at its first question when the
// home's .claude.json marks onboarding complete and approves the test key; Codex and Gemini CLI
// stay at their sign-in screens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "platform/linux/x11_window_changes.h"
#include "platform/linux/x11_window_query.h"
#include "platform/posix/posix_process.h"
#include "support/session_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kTestKey = "sk-ant-api03-thumbdeck-focus-test-key-0000000000000000";

using testing::SessionProgram;

struct NullSink : EventSink {
  void emit(const std::string&, const Json&) override {}
};

class FocusInTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = fs::path(THUMBDECK_FOCUS_TOOLS) / "node_modules" / ".bin";
    if (!fs::exists(tools_ / "claude")) {
      GTEST_SKIP() << "the coding tools are not installed in " << tools_
                   << " (scripts/install-deps.sh installs them)";
    }
    ASSERT_TRUE(xvfb_.ok());
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    fs::create_directories(home());
    fs::create_directories(tmux_dir());
    fs::create_directories(dir_.path() / "data");
    manager_ = std::make_unique<SessionProgram>(
        std::vector<std::string>{"matchbox-window-manager", "-use_titlebar", "no"}, environment(),
        home());
    std::this_thread::sleep_for(300ms);  // let it take the root window
    // Onboarding done and the test key approved (the key's last 20 characters), so Claude Code
    // starts without asking and without the network.
    const std::string key = kTestKey;
    std::ofstream(home() / ".claude.json")
        << R"({"hasCompletedOnboarding": true, "customApiKeyResponses": {"approved": [")"
        << key.substr(key.size() - 20) << R"("], "rejected": []}})";
    PlatformServices platform;
    platform.platform_name = "linux";
    platform.frontmost_app = x11_frontmost_app_query();
    platform.window_changes = open_x11_window_changes;
    platform.processes = make_posix_process_launcher();
    frontmost_ = platform.frontmost_app;
    app_ = std::make_unique<Application>(std::move(platform), sink_, dir_.path() / "data");
    const Status status = app_->setup();
    ASSERT_TRUE(status) << status.error();
  }
  void TearDown() override {
    app_.reset();
    terminals_.clear();
    if (!tools_.empty() && fs::exists(tmux_dir())) tmux({"kill-server"});
    manager_.reset();
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path tmux_dir() const { return dir_.path() / "tmux"; }
  std::vector<std::string> environment() const {
    return {"HOME=" + home().string(),
            "PATH=" + tools_.string() + ":/usr/local/bin:/usr/bin:/bin",
            "TERM=xterm",
            "LANG=C.UTF-8",
            "DISPLAY=" + xvfb_.display(),
            "ANTHROPIC_API_KEY=" + std::string(kTestKey),
            "TMUX_TMPDIR=" + tmux_dir().string(),
            "SHELL=/bin/bash"};
  }

  // Runs a helper program to its end (xdotool, tmux) with the terminals' environment.
  std::string run(std::vector<std::string> argv) {
    ProcessRequest request;
    request.argv = std::move(argv);
    request.environment = environment();
    request.time_limit = 20s;
    auto outcome = make_posix_process_launcher()->run(request);
    if (!outcome) return {};
    return outcome->standard_output;
  }
  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", "focus"});
    return run(std::move(args));
  }

  // Starts an xterm running `argv` and gives it the focus; its window id.
  std::string open_terminal(const std::vector<std::string>& argv) {
    std::vector<std::string> command = {"xterm", "-e"};
    command.insert(command.end(), argv.begin(), argv.end());
    terminals_.push_back(std::make_unique<SessionProgram>(command, environment(), home()));
    const std::string found =
        run({"xdotool", "search", "--sync", "--pid", std::to_string(terminals_.back()->pid())});
    const std::string window = found.substr(0, found.find('\n'));
    focus(window);
    return window;
  }
  void focus(const std::string& window) {
    run({"xdotool", "windowactivate", "--sync", window});
    run({"xdotool", "windowfocus", "--sync", window});
  }
  void type_line(const std::string& text) {
    run({"xdotool", "type", "--delay", "20", text});
    run({"xdotool", "key", "Return"});
  }

  Json engine_state() { return app_->dispatcher().dispatch("get_engine_state", {}).value; }
  Json window_context() { return app_->dispatcher().dispatch("get_window_context", {}).value; }

  // Waits until the engine has `profile` and `variant` in effect.
  ::testing::AssertionResult follows(const std::string& profile, const std::string& variant,
                                     const std::function<void()>& nudge = {}) {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    auto next_nudge = std::chrono::steady_clock::now() + 1s;
    Json state;
    while (std::chrono::steady_clock::now() < deadline) {
      state = engine_state();
      if (state["activeProfile"] == profile && state["terminalVariant"] == variant) {
        return ::testing::AssertionSuccess();
      }
      if (nudge && std::chrono::steady_clock::now() >= next_nudge) {
        nudge();
        next_nudge = std::chrono::steady_clock::now() + 1s;
      }
      std::this_thread::sleep_for(50ms);
    }
    return ::testing::AssertionFailure()
           << "in effect: " << state.dump() << ", window: " << window_context().dump();
  }
  // Waits until the watcher has looked at the focused window.
  void wait_for_a_look() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto app = frontmost_();
      if (app && app_->focus().get().window_id == app->window_id) return;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the watcher never looked at the focused window";
  }
  // Quits the foreground tool the way a user does: Control+c twice (the tools ask for a second
  // one), repeated until the shell is back.
  void quit_tool() { run({"xdotool", "key", "--delay", "200", "ctrl+c", "ctrl+c"}); }

  fs::path tools_;
  testing::PrivateXvfb xvfb_;
  testing::TempDir dir_;
  NullSink sink_;
  std::unique_ptr<SessionProgram> manager_;
  std::vector<std::unique_ptr<SessionProgram>> terminals_;
  FrontmostAppQuery frontmost_;
  std::unique_ptr<Application> app_;
};

TEST_F(FocusInTerminals, ShellsToolsFocusPinsAndOtherWindows) {
  const std::string first = open_terminal({"bash", "--norc"});
  EXPECT_TRUE(follows("terminal", "bash"));
  EXPECT_EQ(window_context()["detected"], "bash in xterm");

  struct Tool {
    const char* name;
    const char* profile;
  };
  for (const Tool tool :
       {Tool{"claude", "claude"}, Tool{"codex", "codex"}, Tool{"gemini", "gemini"}}) {
    SCOPED_TRACE(tool.name);
    type_line(tool.name);
    EXPECT_TRUE(follows(tool.profile, "unknown"));
    EXPECT_EQ(window_context()["detected"], std::string(tool.name) + " in xterm");
    EXPECT_TRUE(follows("terminal", "bash", [&] { quit_tool(); }));
  }

  // Focus moves between two terminals.
  const std::string second = open_terminal({"zsh", "-f"});
  EXPECT_TRUE(follows("terminal", "zsh"));
  focus(first);
  EXPECT_TRUE(follows("terminal", "bash"));

  // A hand-picked profile stays while the focus moves; Automatic again follows at once.
  ASSERT_TRUE(app_->dispatcher().dispatch("set_active_profile", {{"profileId", "codex"}}).ok);
  focus(second);
  wait_for_a_look();
  EXPECT_EQ(window_context()["detected"], "zsh in xterm");
  EXPECT_EQ(engine_state()["activeProfile"], "codex");
  EXPECT_EQ(engine_state()["automaticProfile"], false);
  ASSERT_TRUE(app_->dispatcher().dispatch("set_automatic_profile", {{"enabled", true}}).ok);
  EXPECT_EQ(engine_state()["activeProfile"], "terminal");
  EXPECT_EQ(engine_state()["terminalVariant"], "zsh");

  // A window that is not a terminal keeps the last profile.
  SessionProgram message({"xmessage", "-name", "notes", "not a terminal"}, environment(), home());
  const std::string notes = run({"xdotool", "search", "--sync", "--classname", "notes"});
  focus(notes.substr(0, notes.find('\n')));
  wait_for_a_look();
  EXPECT_EQ(window_context()["app_name"], "Xmessage");
  EXPECT_FALSE(window_context().contains("detected"));
  EXPECT_EQ(engine_state()["activeProfile"], "terminal");
  EXPECT_EQ(engine_state()["terminalVariant"], "zsh");
}

TEST_F(FocusInTerminals, TmuxFollowsTheActivePaneOfTheAttachedClient) {
  open_terminal({"tmux", "-L", "focus", "-f", "/dev/null", "new-session", "bash --norc"});
  EXPECT_TRUE(follows("terminal", "bash"));
  tmux({"split-window", "-h", "zsh -f"});
  EXPECT_TRUE(follows("terminal", "zsh"));
  tmux({"send-keys", "claude", "Enter"});
  EXPECT_TRUE(follows("claude", "unknown"));
  tmux({"select-pane", "-L"});
  EXPECT_TRUE(follows("terminal", "bash"));
  tmux({"select-pane", "-R"});
  EXPECT_TRUE(follows("claude", "unknown"));
  EXPECT_EQ(window_context()["detected"], "claude in xterm");
}

}  // namespace
}  // namespace thumbdeck
