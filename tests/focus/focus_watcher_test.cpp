// The watcher's looks: at a focus change, again while a terminal stays focused, and not again
// for a window that is no terminal once it has settled; with the window system's notices, no
// asking on a clock at all, and a title change in a terminal looked into at once.
#include "focus/focus_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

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
  int asks = 0;
  int notices = 0;  // sent by notify(), not yet taken by a wait
  bool interrupted = false;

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
  void retitle(std::string title) {
    std::lock_guard lock(mutex);
    focused->window_title = std::move(title);
  }
  // The window system's notice of what just changed.
  void notify() {
    std::lock_guard lock(mutex);
    ++notices;
    changed.notify_all();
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
      ++asks;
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

// The desk's notices as the window system's source.
class DeskChanges final : public WindowChanges {
 public:
  explicit DeskChanges(Desk& desk) : desk_(desk) {}
  bool wait(std::chrono::milliseconds limit) override {
    std::unique_lock lock(desk_.mutex);
    desk_.changed.wait_for(lock, limit, [&] { return desk_.notices > 0 || desk_.interrupted; });
    desk_.interrupted = false;
    if (desk_.notices == 0) return false;
    desk_.notices = 0;
    return true;
  }
  bool live() const override { return true; }
  void interrupt() override {
    std::lock_guard lock(desk_.mutex);
    desk_.interrupted = true;
    desk_.changed.notify_all();
  }

 private:
  Desk& desk_;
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

TEST(FocusWatcher, WithNoticesAsksOnlyWhenTheWindowSystemSpeaks) {
  Desk desk;
  desk.run(1, kBash);
  desk.run(2, std::nullopt);
  desk.focus(2);
  FocusWatcherSetup setup = desk.setup();
  setup.changes = [&desk] { return std::make_unique<DeskChanges>(desk); };
  // Only the title brings a look in the terminal forward within this test's time.
  setup.look_interval = 1h;
  auto watcher = std::make_unique<FocusWatcher>(std::move(setup));
  ASSERT_TRUE(desk.wait([&] { return desk.findings.size() == 1; }));

  // Settled on a window that is no terminal: no asking and no looking, however long.
  std::this_thread::sleep_for(150ms);
  const auto quiet = [&] {
    std::lock_guard lock(desk.mutex);
    return std::pair(desk.asks, desk.looks[2]);
  };
  const auto settled = quiet();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(quiet(), settled);

  // The focus moves and the window system says so: followed at once.
  desk.focus(1);
  desk.notify();
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().window_id == 1; }));
  EXPECT_EQ(desk.findings.back().detection, kBash);

  // A tool starts and retitles the terminal: looked into without waiting for the clock.
  desk.run(1, kClaude);
  desk.retitle("claude");
  desk.notify();
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().detection == kClaude; }));

  // Stopping ends the long sleep at once.
  const auto before = std::chrono::steady_clock::now();
  watcher.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST(FocusWatcher, BetweenLooksACheapCheckDecidesWhetherToLookAgain) {
  Desk desk;
  desk.run(1, kBash);
  desk.focus(1);
  bool stands = true;
  FocusWatcherSetup setup = desk.setup();
  setup.changes = [&desk] { return std::make_unique<DeskChanges>(desk); };
  setup.look_interval = 1h;
  setup.check_interval = 5ms;
  setup.unchanged = [&] {
    std::lock_guard lock(desk.mutex);
    return stands;
  };
  FocusWatcher watcher(std::move(setup));
  ASSERT_TRUE(desk.wait([&] { return desk.findings.size() == 1; }));

  // While the check says the foreground stands, the terminal is not walked again.
  desk.run(1, kClaude);
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(desk.mutex);
    EXPECT_EQ(desk.looks[1], 1);
  }
  {
    std::lock_guard lock(desk.mutex);
    stands = false;
  }
  ASSERT_TRUE(desk.wait([&] { return desk.findings.back().detection == kClaude; }));
}

// Once the finding has stood for the settling time the checks carry it, and the whole looks
// come on the slow clock.
TEST(FocusWatcher, WholeLooksThinOutWhileTheChecksHold) {
  Desk desk;
  desk.run(1, kBash);
  desk.focus(1);
  FocusWatcherSetup setup = desk.setup();
  setup.changes = [&desk] { return std::make_unique<DeskChanges>(desk); };
  setup.check_interval = 5ms;
  setup.quiet_look_interval = 1h;
  setup.unchanged = [] { return true; };
  FocusWatcher watcher(std::move(setup));
  ASSERT_TRUE(desk.wait([&] { return desk.findings.size() == 1; }));
  std::this_thread::sleep_for(150ms);  // past the 60 ms of settling
  const int settled = [&] {
    std::lock_guard lock(desk.mutex);
    return desk.looks[1];
  }();
  std::this_thread::sleep_for(200ms);  // ten looks on the 20 ms clock
  std::lock_guard lock(desk.mutex);
  EXPECT_EQ(desk.looks[1], settled);
}

// Looks that keep telling nothing new back off: checks that always fail while the finding stays
// (a shell's children coming and going), or looks that stop at their bound. The gap doubles from
// the check interval to `max_backoff`, so a few hundred milliseconds hold a handful of looks
// where the 2 ms clock would allow a hundred; what changes is still found, and a check that holds
// brings the quick checks back.
TEST(FocusWatcher, LooksThatTellNothingNewBackOff) {
  struct Case {
    const char* what;
    bool checks_fail;
    bool cut_short;
  };
  for (const Case c : {Case{"failing checks", true, false}, Case{"cut-short looks", false, true}}) {
    SCOPED_TRACE(c.what);
    Desk desk;
    desk.run(1, kBash);
    desk.focus(1);
    bool stands = !c.checks_fail;
    int checks = 0;
    FocusWatcherSetup setup = desk.setup();
    setup.changes = [&desk] { return std::make_unique<DeskChanges>(desk); };
    setup.check_interval = 2ms;
    setup.look_interval = c.cut_short ? 2ms : 1h;
    setup.settle = 0ms;
    setup.max_backoff = 64ms;
    setup.unchanged = [&] {
      std::lock_guard lock(desk.mutex);
      ++checks;
      return stands;
    };
    setup.cut_short = [&] { return c.cut_short; };
    FocusWatcher watcher(std::move(setup));
    ASSERT_TRUE(desk.wait([&] { return desk.findings.size() == 1; }));
    std::this_thread::sleep_for(400ms);
    {
      std::lock_guard lock(desk.mutex);
      EXPECT_LE(desk.looks[1], 15) << "the gap doubles to 64 ms: about 10 looks in 400 ms";
      EXPECT_GE(desk.looks[1], 3) << "backing off is no stopping";
    }
    // A tool starts: found within the longest gap.
    desk.run(1, kClaude);
    ASSERT_TRUE(desk.wait([&] { return desk.findings.back().detection == kClaude; }));
    if (c.checks_fail) {
      {
        std::lock_guard lock(desk.mutex);
        stands = true;
      }
      std::this_thread::sleep_for(150ms);  // the first check that holds comes within 64 ms
      int before = 0;
      {
        std::lock_guard lock(desk.mutex);
        before = checks;
      }
      std::this_thread::sleep_for(200ms);
      std::lock_guard lock(desk.mutex);
      EXPECT_GE(checks - before, 8) << "checks back on the 2 ms clock (64 ms apart: 3)";
    }
  }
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
