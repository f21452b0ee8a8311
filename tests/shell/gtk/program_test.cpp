// The shipped program under a private Xvfb: one window titled "Thumbdeck" at 1200x800 with a
// minimum of 800x500, a screenshot for the CI artifacts, exit 0 when the window is closed or the
// program is terminated; and the two fatal start-up reports with exit code 1.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "support/session_program.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x11_probe.h"

namespace thumbdeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start"; }
  PrivateXvfb xvfb_;
  TempDir home_;
};

// The shipped program, with only what it is documented to read plus a display.
class Program : public ProgramProcess {
 public:
  Program(const fs::path& home, const std::string& display, const ProgramSetting& setting = {})
      : ProgramProcess(THUMBDECK_BINARY, home, display, setting) {}
};

// Polls until the program's window is shown, the program has ended, or the deadline passes.
std::optional<TopLevelWindow> wait_for_window(X11Probe& x11, Program& program,
                                              std::chrono::steady_clock::time_point deadline) {
  std::optional<TopLevelWindow> window;
  while (!(window = x11.find_viewable("Thumbdeck")) && program.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  return window;
}

TEST_F(ProgramTest, OpensOneWindowAndEndsWhenItCloses) {
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  X11Probe x11(xvfb_.display());
  ASSERT_TRUE(x11.ok());

  std::optional<TopLevelWindow> window =
      wait_for_window(x11, program, std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(window) << "no window appeared; stderr:\n" << program.err();

  // Settle (GTK sets the size hints after the first layout), then look again and keep a
  // picture of the window for CI (the product page when it is built in).
  std::this_thread::sleep_for(3s);
  window = x11.find_viewable("Thumbdeck");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 800);
  EXPECT_EQ(window->min_width, 800);
  EXPECT_EQ(window->min_height, 500);
  const fs::path artifacts = TD_TEST_ARTIFACTS_DIR;
  fs::create_directories(artifacts);
  const std::string shot = "DISPLAY=" + xvfb_.display() + " import -window root '" +
                           (artifacts / "thumbdeck-window.png").string() + "'";
  EXPECT_EQ(std::system(shot.c_str()), 0);

  ASSERT_TRUE(program.running()) << program.err();
  ASSERT_TRUE(x11.request_close(window->id));
  const auto code = program.wait(20s);
  ASSERT_TRUE(code) << "the program kept running after its window closed";
  EXPECT_EQ(*code, 0) << program.err();
  EXPECT_NE(program.out().find("🎮 "), std::string::npos) << "setup did not run";
  // WebKit keeps its data and cache under the app's own directories.
  EXPECT_TRUE(fs::is_directory(home_.path() / ".cache/dev.thumbdeck.Thumbdeck/webkit"));
}

// A session's end (SIGTERM) quits as closing the window does: exit 0, and the shared file the
// page reads the controller from is removed with its directory.
TEST_F(ProgramTest, QuitsCleanlyWhenTerminated) {
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  X11Probe x11(xvfb_.display());
  ASSERT_TRUE(x11.ok());
  wait_for_window(x11, program, std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(x11.find_viewable("Thumbdeck")) << "no window appeared; stderr:\n" << program.err();
  // Other libraries keep their own files there too.
  auto mirrors = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program.runtime_dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("thumbdeck-mirror-", 0) == 0) names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> running = mirrors();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].rfind("thumbdeck-mirror-" + std::to_string(program.pid()) + "-", 0), 0u)
      << running[0];

  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const auto code = program.wait(20s);
  ASSERT_TRUE(code) << "the program kept running after SIGTERM";
  EXPECT_EQ(*code, 0) << program.err();
  EXPECT_TRUE(mirrors().empty());
}

// "Start Minimized" in the settings file: the window is created (to be iconified by the
// desktop's window manager; Xvfb has none, so the iconified state itself is not seen here),
// setup runs (the engine starts), and a session's end still quits cleanly.
TEST_F(ProgramTest, StartsMinimizedAndStillRunsItsSetup) {
  const fs::path data = home_.path() / ".local/share/dev.thumbdeck.Thumbdeck";
  fs::create_directories(data);
  std::ofstream(data / "thumbdeck-settings.json") << R"({"startMinimized": true})";
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  X11Probe x11(xvfb_.display());
  ASSERT_TRUE(x11.ok());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const std::optional<TopLevelWindow> window = wait_for_window(x11, program, deadline);
  ASSERT_TRUE(window) << program.err();
  while (program.out().find("🎮 ") == std::string::npos && program.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(program.out().find("🎮 "), std::string::npos) << "setup did not run";
  ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
  const auto code = program.wait(20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << program.err();
}

// "Start Minimized" as the user sees it, under a window manager that honours iconify
// (matchbox, as the X11 and focus tests use): with the setting on, the window the manager takes
// in is iconic and not shown; with it off, the same program's window is shown normally.
TEST_F(ProgramTest, StartMinimizedIconifiesTheWindowUnderAWindowManager) {
  using WmState = ClientState::WmState;
  for (const bool minimized : {true, false}) {
    SCOPED_TRACE(minimized ? "startMinimized on" : "startMinimized off");
    // A display of its own each time: the first program's accessibility bus, announced on the
    // root window, must not outlive its home into the second start.
    PrivateXvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    TempDir home;
    SessionProgram manager({"matchbox-window-manager", "-use_titlebar", "no"},
                           {"DISPLAY=" + xvfb.display(), "HOME=" + home.path().string()},
                           home.path());
    ASSERT_TRUE(manager.started());
    X11Probe x11(xvfb.display());
    ASSERT_TRUE(x11.ok());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!x11.has_window_manager() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(x11.has_window_manager()) << "matchbox-window-manager did not take the screen";

    const fs::path data = home.path() / ".local/share/dev.thumbdeck.Thumbdeck";
    fs::create_directories(data);
    std::ofstream(data / "thumbdeck-settings.json")
        << R"({"startMinimized": )" << (minimized ? "true" : "false") << "}";
    Program program(home.path(), xvfb.display());
    ASSERT_TRUE(program.started());

    // The manager sets WM_STATE once it has taken the window in, iconic or normal.
    std::optional<ClientState> state;
    deadline = std::chrono::steady_clock::now() + 30s;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
      state = x11.client_state("Thumbdeck");
      // Minimized: wait for the icon, as the manager may first take the window in as normal
      // and only then act on the minimize request.
      const bool iconic = state && (state->wm_state == WmState::Iconic || state->hidden);
      const bool settled =
          minimized ? iconic
                    : iconic || (state && state->wm_state == WmState::Normal && state->viewable);
      if (settled) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(state) << "no window appeared; stderr:\n" << program.err();
    if (minimized) {
      EXPECT_TRUE(state->wm_state == WmState::Iconic || state->hidden)
          << "WM_STATE " << static_cast<int>(state->wm_state) << ", hidden " << state->hidden;
      EXPECT_FALSE(state->viewable);
      // It stays iconic: nothing maps it once the page has loaded.
      std::this_thread::sleep_for(2s);
      state = x11.client_state("Thumbdeck");
      ASSERT_TRUE(state);
      EXPECT_TRUE(state->wm_state == WmState::Iconic || state->hidden);
      EXPECT_FALSE(state->viewable);
    } else {
      EXPECT_EQ(state->wm_state, WmState::Normal);
      EXPECT_FALSE(state->hidden);
      EXPECT_TRUE(state->viewable);
    }

    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const auto code = program.wait(20s);
    ASSERT_TRUE(code) << "the program kept running after SIGTERM";
    EXPECT_EQ(*code, 0) << program.err();
  }
}

TEST_F(ProgramTest, ReportsADisplayThatCannotBeOpened) {
  Program program(home_.path(), ":4242");
  ASSERT_TRUE(program.started());
  const auto code = program.wait(20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(program.err(), "Failed to run the application: cannot open display :4242\n");
}

// Start-ups in a broken or unusual environment: each either runs (its window appears and
// closing it ends the program with exit 0) or ends at once with exit 1 and one clear line;
// none crashes.
TEST_F(ProgramTest, StartsOrExplainsWhateverTheEnvironment) {
  const std::string missing_home = "/nonexistent-thumbdeck-home";
  const fs::path home = home_.path();
  using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    std::string name;
    Variables environment;
    bool unprivileged;
    std::function<void(const fs::path& case_home)> arrange;
    std::string error;  // empty: the program runs
  };
  const std::vector<Case> cases = {
      {"home missing",
       {{"HOME", missing_home}},
       false,
       nullptr,
       "Failed to setup app: Could not locate the user home directory: " + missing_home +
           " is not a directory\n"},
      {"home unset",
       {{"HOME", std::nullopt}},
       false,
       nullptr,
       "Failed to setup app: Could not locate the user home directory\n"},
      // WebKit's sandbox cannot resolve a home that is not there: the page reads the controller
      // by message instead.
      {"home missing with the data and cache directories set",
       {{"HOME", missing_home},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()}},
       false,
       nullptr,
       ""},
      {"runtime directory missing",
       {{"XDG_RUNTIME_DIR", "/nonexistent-thumbdeck-runtime"}},
       false,
       nullptr,
       ""},
      {"data directory not made yet",
       {{"XDG_DATA_HOME", (home / "new" / "data").string()}},
       false,
       nullptr,
       ""},
      // Nothing is written to the home at start-up; the page and the engine run.
      {"home read-only to its user",
       {},
       true,
       [](const fs::path& case_home) {
         fs::permissions(case_home.parent_path(), fs::perms::others_exec, fs::perm_options::add);
         fs::permissions(case_home, fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
       },
       ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A home of its own for each start: nothing one start wrote changes the next.
    const fs::path case_home = home / ("case" + std::to_string(index++));
    fs::create_directories(case_home);
    if (c.arrange) c.arrange(case_home);
    ProgramSetting setting;
    for (const auto& [name, value] : c.environment) setting.environment[name] = value;
    setting.unprivileged = c.unprivileged;
    Program program(case_home, xvfb_.display(), setting);
    ASSERT_TRUE(program.started());
    if (!c.error.empty()) {
      const auto code = program.wait(30s);
      ASSERT_TRUE(code) << "still running; stderr:\n" << program.err();
      EXPECT_EQ(*code, 1) << program.err();
      EXPECT_EQ(program.err(), c.error);
      continue;
    }
    X11Probe x11(xvfb_.display());
    ASSERT_TRUE(x11.ok());
    const std::optional<TopLevelWindow> window =
        wait_for_window(x11, program, std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(window) << "no window; exit " << program.wait(0ms).value_or(-2) << "; stderr:\n"
                        << program.err();
    std::this_thread::sleep_for(2s);  // the page loads and setup runs
    ASSERT_TRUE(program.running()) << program.err();
    ASSERT_TRUE(x11.request_close(window->id));
    // Without a session bus or runtime directory, GTK's accessibility bus lookup on the way out
    // can wait out D-Bus's 25-second timeout.
    const auto code = program.wait(60s);
    ASSERT_TRUE(code) << "still running after its window closed; stderr:\n" << program.err();
    EXPECT_EQ(*code, 0) << program.err();
  }
  for (const auto& entry : fs::directory_iterator(home))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_TRUE(fs::is_directory(home / "new" / "data" / "dev.thumbdeck.Thumbdeck"));
  EXPECT_FALSE(fs::exists(missing_home));
}

TEST_F(ProgramTest, ReportsASettingsStoreThatCannotBeOpened) {
  // A directory where the settings file belongs: the store cannot read it.
  fs::create_directories(home_.path() /
                         ".local/share/dev.thumbdeck.Thumbdeck/thumbdeck-settings.json");
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  const auto code = program.wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(program.err().rfind("Failed to setup app: ", 0), 0u) << program.err();
}

}  // namespace
}  // namespace thumbdeck::testing
