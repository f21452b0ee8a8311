// The Wayland input path end to end: a headless sway with foot running bash; the real engine
// thread fed by an SDL virtual controller and the type_text command, both posting through the
// process's one input service on the virtual-keyboard backend. What bash does (files it
// writes) is the evidence.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/input_commands.h"
#include "commands/window_context.h"
#include "engine/engine_loop.h"
#include "engine/engine_shared.h"
#include "focus/focus_watcher.h"
#include "focus/proc_walk.h"
#include "focus/tmux_query.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/linux_input.h"
#include "platform/linux/paste_text.h"
#include "platform/linux/sdl_gamepad.h"
#include "platform/linux/sway_ipc.h"
#include "platform/linux/wayland_window_query.h"
#include "platform/platform.h"
#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"
#include "sway_session.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::wait_until;

// A clipboard manager's stand-in: wl-paste --watch records every new selection, as a manager's
// history would, unless it carries the password manager hint ("[secret]" then).
// The clipboard's text as a paste receives it.
std::string clipboard_text(ProcessLauncher& processes) {
  ProcessRequest request;
  request.argv = {"wl-paste", "--no-newline"};
  auto outcome = processes.run(request);
  return outcome ? outcome->standard_output : std::string();
}

class ClipboardManager {
 public:
  explicit ClipboardManager(const fs::path& log) : log_(log) {
    const std::string script =
        "text=$(cat); "
        "if wl-paste --list-types | grep -qx x-kde-passwordManagerHint && "
        "[ \"$(wl-paste --no-newline --type x-kde-passwordManagerHint)\" = secret ]; "
        "then echo '[secret]' >> '" +
        log.string() +
        "'; "
        "elif [ -n \"$text\" ]; then printf '%s\\n' \"$text\" >> '" +
        log.string() + "'; fi";
    process_.start({"wl-paste", "--watch", "sh", "-c", script}, log.string() + ".err");
  }
  std::string history() const { return read_text(log_); }
  std::size_t secrets() const {
    const std::string h = history();
    std::size_t n = 0;
    for (auto at = h.find("[secret]"); at != std::string::npos; at = h.find("[secret]", at + 1))
      ++n;
    return n;
  }

 private:
  fs::path log_;
  testing::ChildProcess process_;
};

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

  // Keys reach bash only once foot has the keyboard focus and bash reads its line: until a
  // command typed at the prompt has run, the first keys of a test could be lost.
  void wait_for_prompt() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      type("\x15touch " + out("ready").string() + "\n");  // Control+u: an empty line first
      if (wait_until([&] { return fs::exists(out("ready")); }, 1s)) return;
    }
    FAIL() << "bash in foot never ran a typed command" << session_->logs();
  }

  testing::TempDir temp_;
  std::unique_ptr<testing::SwaySession> session_;
  std::shared_ptr<InputService> service_;
  PlatformServices platform_;
  std::unique_ptr<VirtualController> controller_;
  std::unique_ptr<GamepadContext> gamepad_;
  EngineShared shared_;
  std::jthread engine_;
};

// Any character goes out as a keysym on the virtual keyboard: none through the clipboard, where
// a clipboard manager would see it.
TEST_F(WaylandSession, TypedTextAndSubmitRunACommandWithUnicodeByteExact) {
  start_engine();
  wait_for_prompt();
  ClipboardManager manager(out("manager.log"));
  const std::string text = "é ✓ 日本語 ÆØÅ ñ € ~`!@#$%^&*()_+{}|:\"<>?";
  type("printf '%s' '" + text + "' > " + out("typed.txt").string());
  tap("south");  // submit: Return
  ASSERT_TRUE(wait_until([&] { return fs::exists(out("typed.txt")); })) << session_->logs();
  EXPECT_TRUE(wait_until([&] { return read_text(out("typed.txt")) == text; }))
      << read_text(out("typed.txt"));
  EXPECT_EQ(manager.history(), "");
  EXPECT_EQ(clipboard_text(*make_posix_process_launcher()), "");
  const auto events = shared_.copy_state().action_events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].semantic_action, "submit");
  EXPECT_TRUE(events[0].available) << events[0].unavailable_reason.value_or("");
}

TEST_F(WaylandSession, HeldWestInterruptsASleep) {
  start_engine();
  wait_for_prompt();
  type("sleep 30\n");
  std::this_thread::sleep_for(300ms);
  tap("west", 700ms);  // interrupt after 350 ms of hold: Control+c
  type("echo $? > " + out("status.txt").string() + "\n");
  ASSERT_TRUE(wait_until([&] { return read_text(out("status.txt")) == "130\n"; }, 5s))
      << read_text(out("status.txt"));
}

TEST_F(WaylandSession, WordLeftInTheCommandLayerEditsTheLine) {
  start_engine();
  wait_for_prompt();
  type("> " + out("words.txt").string() + " echo two");
  controller_->set_axis("left_trigger", 1.0);
  std::this_thread::sleep_for(50ms);
  tap("dpad_left");  // word left in bash: Escape, b
  controller_->set_axis("left_trigger", 0.0);
  std::this_thread::sleep_for(50ms);
  type("one ");
  tap("south");
  std::string actions;
  for (const auto& e : shared_.copy_state().action_events)
    actions += e.layer + ":" + e.semantic_action + " ";
  EXPECT_TRUE(wait_until([&] { return read_text(out("words.txt")) == "one two\n"; }))
      << read_text(out("words.txt")) << " actions: " << actions;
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

TEST_F(WaylandSession, TheFocusWatcherFollowsFootThroughSwaysTreeAndNotices) {
  const auto app = sway_frontmost_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "foot");
  EXPECT_EQ(app->window_title, "bash in foot");
  EXPECT_NE(app->window_id, 0u);
  ASSERT_TRUE(app->pid) << "sway's tree names the window's process";

  // sway's notices on their own: none while nothing changes, one when a window takes the focus.
  const std::unique_ptr<WindowChanges> changes = open_sway_window_changes();
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->wait(0ms)) << "the first wait connects";
  EXPECT_TRUE(changes->live());
  EXPECT_FALSE(changes->wait(100ms));

  std::mutex mutex;
  std::vector<FocusFinding> findings;
  const auto walker = std::make_shared<const ProcWalker>(
      ProcRoots{}, tmux_pane_query(make_posix_process_launcher()));
  FocusWatcherSetup setup;
  setup.frontmost = sway_frontmost_app;
  setup.changes = open_sway_window_changes;
  setup.detect = [walker](const FrontmostApp& focused) {
    return focused.pid ? walker->detect(*focused.pid) : std::nullopt;
  };
  setup.found = [&](const FocusFinding& finding) {
    std::lock_guard lock(mutex);
    findings.push_back(finding);
  };
  FocusWatcher watcher(std::move(setup));
  const auto finds = [&](const std::function<bool(const FocusFinding&)>& wanted) {
    return wait_until(
        [&] {
          std::lock_guard lock(mutex);
          return !findings.empty() && wanted(findings.back());
        },
        60s);  // Node tools start slowly on a loaded machine
  };
  const auto last_found = [&] {
    std::lock_guard lock(mutex);
    return findings.empty() || !findings.back().detection ? std::string("nothing")
                                                          : describe(*findings.back().detection);
  };
  EXPECT_TRUE(finds([](const FocusFinding& f) {
    return f.detection == Detection{Profile::Terminal, TerminalVariant::Bash, "bash", "foot"};
  }));

#ifdef THUMBDECK_FOCUS_TOOLS
  // A coding tool started by name at the prompt (Codex stays at its sign-in screen offline).
  const fs::path codex = fs::path(THUMBDECK_FOCUS_TOOLS) / "node_modules" / ".bin" / "codex";
  if (fs::exists(codex)) {
    wait_for_prompt();
    type(codex.string() + "\n");
    EXPECT_TRUE(finds([](const FocusFinding& f) {
      return f.detection && f.detection->profile == Profile::Codex;
    })) << "last found: "
        << last_found();
  }
#endif

  // A second terminal takes the focus: sway's notice brings the watcher to it.
  testing::ChildProcess second;
  ASSERT_TRUE(second.start({"foot", "--title=second", "--", "bash", "--norc", "--noprofile", "-i"},
                           temp_.path() / "second.log"));
  EXPECT_TRUE(finds([&](const FocusFinding& f) {
    return f.window_id != app->window_id && f.detection &&
           f.detection->variant == TerminalVariant::Bash;
  }));
  EXPECT_TRUE(changes->wait(0ms)) << "the focus change was noticed";
}

// The foreign-toplevel notices (for compositors without sway's IPC): quiet while nothing changes,
// awake when another window takes the focus.
TEST_F(WaylandSession, ForeignToplevelNoticesWakeWhenAnotherWindowTakesTheFocus) {
  const std::unique_ptr<WindowChanges> changes = open_wayland_toplevel_changes();
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->wait(0ms)) << "the first wait connects";
  EXPECT_TRUE(changes->live());
  EXPECT_FALSE(changes->wait(100ms));

  testing::ChildProcess second;
  ASSERT_TRUE(second.start({"foot", "--title=second", "--", "bash", "--norc", "--noprofile", "-i"},
                           temp_.path() / "second.log"));
  EXPECT_TRUE(wait_until([&] { return changes->wait(100ms); }, 20s)) << session_->logs();
  EXPECT_TRUE(wait_until(
      [] {
        const auto focused = wayland_frontmost_app();
        return focused && focused->window_title == "second";
      },
      20s))
      << "the notice came for the second foot taking the focus";
  EXPECT_TRUE(changes->live());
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

// The paste route uinput takes for characters its layout lacks, with sway's real clipboard, a
// clipboard manager watching it, and foot's own paste key: the typed and pasted runs arrive in
// order, the manager records none of the pasted text, and the clipboard gets back every type
// it held before, unless the user copied something meanwhile.
TEST_F(WaylandSession, UntypableRunsArePastedUnseenAndTheClipboardIsPutBack) {
  wait_for_prompt();
  const auto processes = make_posix_process_launcher();
  const auto clipboard = session_clipboard(processes);
  const auto users = session_clipboard(processes);  // another client: the user's application
  ASSERT_TRUE(clipboard && users);
  const ClipboardContent own_copy = {
      {{kClipboardTextType, "the user's own copy"}, {"text/html", "<b>the user's own copy</b>"}}};
  ASSERT_TRUE(users->write(own_copy));
  ClipboardManager manager(out("manager.log"));
  ASSERT_TRUE(wait_until([&] { return manager.history().find("own copy") != std::string::npos; }))
      << "the manager stand-in never saw the clipboard";

  auto handle = service_->open_handle();
  ASSERT_TRUE(handle) << handle.error();
  std::size_t pastes = 0;
  std::function<void()> during_wait;
  TextPaster paster;
  paster.typable = [](char32_t c) { return c < 0x80; };
  paster.type = [&](std::string_view run) { return (*handle)->type_text(run); };
  paster.paste = [&] {
    ++pastes;
    for (const Key mod : {Key::Control, Key::Shift}) {
      if (Status s = (*handle)->key(KeyCode::named(mod), KeyDirection::Press); !s) return s;
    }
    Status clicked = (*handle)->key(KeyCode::of(U'v'), KeyDirection::Click);
    for (const Key mod : {Key::Shift, Key::Control}) {
      (void)(*handle)->key(KeyCode::named(mod), KeyDirection::Release);
    }
    return clicked;
  };
  paster.clipboard = clipboard.get();
  // The settle time, and until the manager has looked at each paste.
  paster.wait = [&](std::chrono::milliseconds settle) {
    std::this_thread::sleep_for(settle);
    (void)wait_until([&] { return manager.secrets() >= pastes; });
    if (during_wait) during_wait();
  };
  const std::string text = "é ✓ 日本語";
  ASSERT_TRUE(
      type_or_paste("printf '%s' '" + text + "' > " + out("pasted.txt").string() + "\n", paster));
  EXPECT_TRUE(wait_until([&] { return read_text(out("pasted.txt")) == text; }))
      << read_text(out("pasted.txt"));
  const auto now = clipboard->read();
  ASSERT_TRUE(now) << now.error();
  EXPECT_TRUE(now->same_as(own_copy)) << now->representations.size() << " types";
  EXPECT_EQ(manager.secrets(), 3u) << manager.history();
  for (const char* pasted : {"é", "✓", "日本語"}) {
    EXPECT_EQ(manager.history().find(pasted), std::string::npos) << manager.history();
  }

  // The user copies while the paste is fetched: their copy stays.
  testing::ChildProcess user_copy;  // wl-copy holding the copy until the test ends
  during_wait = [&] {
    ASSERT_TRUE(
        user_copy.start({"wl-copy", "--foreground", "copied meanwhile"}, out("wl-copy.log")));
    (void)wait_until([&] { return clipboard_text(*processes) == "copied meanwhile"; });
  };
  ASSERT_TRUE(type_or_paste("✓", paster));
  EXPECT_EQ(clipboard_text(*processes), "copied meanwhile");

  // An empty clipboard is left empty.
  during_wait = nullptr;
  ASSERT_TRUE(users->write({}));
  ASSERT_TRUE(type_or_paste("✓", paster));
  const auto after = clipboard->read();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());
}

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
  // The same handle types into the new session. The new foot may not have the focus yet when
  // the first line arrives, so the line is typed again until bash has run it.
  bool back = false;
  for (int attempt = 0; attempt < 10 && !back; ++attempt) {
    const std::string empty_line = "\x15";  // Control+u
    ASSERT_TRUE(
        (*handle)->type_text(empty_line + "echo back > " + out("back.txt").string() + "\n"));
    back = wait_until([&] { return read_text(out("back.txt")) == "back\n"; }, 1s);
  }
  EXPECT_TRUE(back) << session_->logs();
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
