// The watcher's looks: at a focus change, again while a terminal stays focused, and not again
// for a window that is no terminal once it has settled.
#include "focus/focus_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;

// The windows the fake window system shows, what runs in them, and what the watcher did.
struct Desk {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<FrontmostApp> focused;
  std::map<std::uint64_t, std::optional<Detection>> running;
  std::map<std::uint64_t, int> looks;
  std::vector<FocusFinding> findings;

  void focus(std::uint64_t window) {
    std::lock_guard lock(mutex);
    FrontmostApp app;
    app.window_id = window;
    app.pid = static_cast<int>(window);
    focused = app;
  }
  void run(std::uint64_t window, std::optional<Detection> detection) {
    std::lock_guard lock(mutex);
    running[window] = std::move(detection);
  }
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return pred(); });
  }
  FocusWatcherSetup setup() {
    FocusWatcherSetup s;
    s.frontmost = [this] {
      std::lock_guard lock(mutex);
      return focused;
    };
    s.detect = [this](const FrontmostApp& app) {
      std::lock_guard lock(mutex);
      ++looks[app.window_id];
      changed.notify_all();
      return running[app.window_id];
    };
    s.found = [this](const FocusFinding& finding) {
      std::lock_guard lock(mutex);
      findings.push_back(finding);
      changed.notify_all();
    };
    s.focus_interval = 5ms;
    s.look_interval = 20ms;
    s.settle = 60ms;
    return s;
  }
};

const Detection kBash{Profile::Terminal, TerminalVariant::Bash, "bash", "xterm"};
const Detection kClaude{Profile::Claude, TerminalVariant::Unknown, "claude", "xterm"};

TEST(FocusWatcher, FollowsFocusAndWhatStartsInATerminal) {
  Desk desk;
  desk.run(1, kBash);
  desk.run(2, std::nullopt);  // an editor
  desk.focus(1);
  FocusWatcher watcher(desk.setup());
  ASSERT_TRUE(desk.wait([&] { return !desk.findings.empty(); }));
  EXPECT_EQ(desk.findings.back().detection, kBash);

  // A tool starts in the focused terminal: found at a later look, without a focus change.
  desk.run(1, kClaude);
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().detection == kClaude; }));

  // An editor takes the focus: nothing runs there, the last terminal's finding is kept.
  desk.focus(2);
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().window_id == 2; }));
  EXPECT_FALSE(desk.findings.back().detection);
  EXPECT_EQ(desk.findings.back().last_terminal, kClaude);

  // Once settled, the editor is not looked into again until the focus moves.
  const int settled = [&] {
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(desk.mutex);
    return desk.looks[2];
  }();
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard lock(desk.mutex);
    EXPECT_EQ(desk.looks[2], settled);
  }
  desk.focus(1);
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().window_id == 1; }));
  EXPECT_EQ(desk.findings.back().detection, kClaude);
}

TEST(FocusWatcher, TitlesWhenThereIsNoProcessId) {
  FrontmostApp app;
  app.name = "foot";
  app.window_title = "claude ~/src/thumbdeck";
  EXPECT_EQ(detect_from_title(app),
            (Detection{Profile::Claude, TerminalVariant::Unknown, "claude", "foot"}));
  app.window_title = "zsh: ~/src";
  EXPECT_EQ(detect_from_title(app)->variant, TerminalVariant::Zsh);
  app.window_title = "htop";
  EXPECT_EQ(detect_from_title(app),
            (Detection{Profile::Terminal, TerminalVariant::Unknown, "unknown", "foot"}));
  app.name = "Firefox";
  app.window_title = "claude - Search";
  EXPECT_FALSE(detect_from_title(app));
}

}  // namespace
}  // namespace thumbdeck
