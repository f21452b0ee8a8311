// Every action of the terminal profile does what its legend says in real Linux terminals: Debian's
// xterm running Debian's bash and zsh (their distribution configuration, an empty HOME), and a
// VTE terminal (lxterminal) for the clipboard. Each action is resolved by the vocabulary and
// posted by the engine's synthesizer through the real XTest device on a private Xvfb; the effect
// is read back from the shell, whose standard output goes to a log file: a case types a command
// line, posts the action, types the rest and reads the lines the command printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/clock.h"
#include "engine/input_synthesizer.h"
#include "engine/vocabulary.h"
#include "platform/linux/xtest_input.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Xlib last: its macros (None, Status, Bool) collide with C++ names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program started in a session of its own; the whole session is killed and reaped at the end.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& directory) {
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  ~Program() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// What a case does, in order: type text (through the same device), post an action, or wait.
struct Type {
  std::string text;
};
struct Post {
  Layer layer;
  ControlInput input;
};
struct Pause {
  std::chrono::milliseconds time;
};
using Step = std::variant<Type, Post, Pause>;

struct Case {
  const char* name;  // the action, as the legend names it
  std::vector<Step> steps;
  std::vector<std::string> bash;  // lines printed in bash
  std::vector<std::string> zsh;   // lines printed in zsh; empty: as in bash
};

constexpr Post kBase(ControlInput input) { return {Layer::Base, input}; }
constexpr Post kCommand(ControlInput input) { return {Layer::Command, input}; }
// Longer than the shells wait to join a lone Escape with the next key (bash 0.5 s, zsh 0.4 s).
constexpr Pause kAfterEscape{700ms};
// Keys typed right after Control+c are sometimes dropped with the old line (seen in bash and zsh
// under load): the case waits, and sends a spare Return first.
constexpr Pause kAfterSignal{1000ms};

using I = ControlInput;

// One row per action of the legend (both layers) that posts keys in bash and zsh; the previous
// completion has no effect in either shell on Linux and is unavailable there (see the vocabulary).
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"submit", {Type{"echo submitted"}, kBase(I::South)}, {"submitted"}, {}},
      {"correct", {Type{"echo abcd"}, kBase(I::East), Type{"\n"}}, {"abc"}, {}},
      {"interrupt",
       {Type{"echo lost"}, kBase(I::West), kAfterSignal, Type{"\n"}, kAfterSignal,
        Type{"echo after\n"}},
       {"after"},
       {}},
      {"advance (complete)",
       {Type{"echo completion-tar"}, kBase(I::North), Type{"\n"}},
       {"completion-target"},
       {}},
      {"multiline", {Type{"echo one"}, kCommand(I::South), Type{"echo two\n"}}, {"one", "two"}, {}},
      // Escape ends a history search. bash runs the line found with the next Return; zsh reads
      // Escape as the Meta prefix of that Return (as it does on macOS) and runs nothing yet.
      {"dismiss (a search)",
       {Type{"echo dmark\n"}, kBase(I::Start), Type{"dma"}, kCommand(I::East), kAfterEscape,
        Type{"\n"}, Pause{300ms}, kBase(I::West), kAfterSignal},
       {"dmark", "dmark"},
       {"dmark"}},
      {"clear line",
       {Type{"echo lost"}, kCommand(I::West), Type{"echo cleared\n"}},
       {"cleared"},
       {}},
      {"cursor up and down",
       {Type{"echo first\necho second"}, kBase(I::DPadUp), kBase(I::DPadDown), Type{"\n"}},
       {"first", "second"},
       {}},
      {"previous",
       {Type{"echo again\n"}, kBase(I::LeftShoulder), Type{"\n"}},
       {"again", "again"},
       {}},
      {"next",
       {Type{"echo a1\necho b2"}, kBase(I::LeftShoulder), kBase(I::RightShoulder), Type{"\n"}},
       {"a1", "b2"},
       {}},
      {"cursor left", {Type{"echo abc"}, kBase(I::DPadLeft), Type{"X\n"}}, {"abXc"}, {}},
      {"cursor right",
       {Type{"echo abc"}, kBase(I::DPadLeft), kBase(I::DPadLeft), kBase(I::DPadRight), Type{"X\n"}},
       {"abXc"},
       {}},
      {"word left", {Type{"echo abc def"}, kCommand(I::DPadLeft), Type{"X\n"}}, {"abc Xdef"}, {}},
      // readline moves to the end of the word, zle to the start of the next one.
      {"word right",
       {Type{"echo abc def"}, kCommand(I::DPadLeft), kCommand(I::DPadLeft), kCommand(I::DPadRight),
        Type{"X\n"}},
       {"abcX def"},
       {"abc Xdef"}},
      {"line start", {Type{"cho abc"}, kCommand(I::DPadUp), Type{"e\n"}}, {"abc"}, {}},
      {"line start (coarse)", {Type{"cho abc"}, kBase(I::LeftStickLeft), Type{"e\n"}}, {"abc"}, {}},
      {"line end",
       {Type{"echo ab"}, kCommand(I::DPadUp), kCommand(I::DPadDown), Type{"c\n"}},
       {"abc"},
       {}},
      {"line end (coarse)",
       {Type{"echo ab"}, kCommand(I::DPadUp), kBase(I::LeftStickRight), Type{"c\n"}},
       {"abc"},
       {}},
      // The terminal scrolls its own history (checked on the screen below); nothing reaches the
      // command line.
      {"page up and down",
       {Type{"echo abc"}, kCommand(I::LeftShoulder), kCommand(I::RightShoulder),
        kBase(I::LeftStickUp), kBase(I::LeftStickDown), Type{"\n"}},
       {"abc"},
       {}},
      {"commands (search history)",
       {Type{"echo history-mark\n"}, kBase(I::Start), Type{"history-ma\n"}},
       {"history-mark", "history-mark"},
       {}},
  };
  return table;
}

Display* open_display(const std::string& name) { return XOpenDisplay(name.c_str()); }

// The pixels of the whole screen, to tell whether a terminal scrolled.
std::string screen_pixels(const std::string& display) {
  Display* x = open_display(display);
  if (x == nullptr) return {};
  const int screen = DefaultScreen(x);
  XImage* image =
      XGetImage(x, RootWindow(x, screen), 0, 0, static_cast<unsigned>(DisplayWidth(x, screen)),
                static_cast<unsigned>(DisplayHeight(x, screen)), AllPlanes, ZPixmap);
  std::string pixels;
  if (image != nullptr) {
    pixels.assign(image->data, static_cast<std::size_t>(image->bytes_per_line) *
                                   static_cast<std::size_t>(image->height));
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return pixels;
}

// A terminal running a shell on a private X server, typed into through the real XTest device.
class TerminalBench {
 public:
  TerminalBench(const std::string& display, const fs::path& home) : display_(display), home_(home) {
    log_ = home_ / "shell-output.log";
    setenv("DISPLAY", display_.c_str(), 1);
    // No window manager: the keyboard follows the pointer, which is put over the terminal.
    if (Display* x = open_display(display_)) {
      XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 40, 40);
      XSync(x, False);
      XCloseDisplay(x);
    }
    synthesizer_ = std::make_unique<InputSynthesizer>(open_xtest_input, clock_);
  }

  std::vector<std::string> environment() const {
    return {"DISPLAY=" + display_, "HOME=" + home_.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
            "USER=tester"};
  }

  // Starts `argv` and waits until its shell prints into the log; false if it never does.
  bool start(const std::vector<std::string>& argv) {
    program_ = std::make_unique<Program>(argv, environment(), home_);
    if (!program_->started()) return false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
      const std::string marker = "ready-" + std::to_string(attempt);
      // Keys posted before the window shows are lost; a line cut short fails and is retried.
      type(" exec >>" + log_.string() + "; echo " + marker + "\n");
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::vector<std::string> lines = log_lines();
        for (const std::string& line : lines) {
          if (line == marker) {
            consumed_ = lines.size();
            return true;
          }
        }
      }
    }
    return false;
  }

  // Typed through one device that lives as long as the bench, like the engine's own: every
  // device changes the keyboard map when it is made (F13-F18) and when it goes, and terminals
  // reread the map on each change.
  void type(const std::string& text) {
    if (!typist_) {
      auto device = open_xtest_input();
      ASSERT_TRUE(device.ok()) << device.error();
      typist_ = std::move(*device);
    }
    ASSERT_TRUE(typist_->type_text(text).ok());
  }

  // Runs the steps and returns the lines the shell printed, once `expected` lines came (or 5 s
  // passed).
  std::vector<std::string> run(const std::vector<Step>& steps, TerminalVariant variant,
                               std::size_t expected) {
    for (const Step& step : steps) {
      if (const Type* text = std::get_if<Type>(&step)) {
        type(text->text);
      } else if (const Post* post = std::get_if<Post>(&step)) {
        const ActionResolution action =
            resolve(Profile::Terminal, post->layer, post->input, false, variant);
        EXPECT_TRUE(action.available) << semantic_action_id(action.action);
        const Status posted = synthesizer_->perform(action.binding);
        EXPECT_TRUE(posted.ok()) << posted.error();
      } else {
        std::this_thread::sleep_for(std::get<Pause>(step).time);
      }
    }
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
      std::this_thread::sleep_for(50ms);
      lines = log_lines();
    } while (lines.size() < consumed_ + expected && std::chrono::steady_clock::now() < deadline);
    std::this_thread::sleep_for(150ms);  // anything printed beyond the expected lines
    lines = log_lines();
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(consumed_),
                                   lines.end());
    consumed_ = lines.size();
    return fresh;
  }

 private:
  // The log's lines without the keypad-mode switches zsh prints around each prompt.
  std::vector<std::string> log_lines() const {
    std::ifstream file(log_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) {
      std::string clean;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
          clean += line[i];
          continue;
        }
        // ESC [ ? 1 h / l, ESC = and ESC >
        if (i + 1 < line.size() && line[i + 1] == '[') {
          i += 2;
          while (i < line.size() && !(line[i] >= '@' && line[i] <= '~')) ++i;
        } else {
          ++i;
        }
      }
      if (!clean.empty()) lines.push_back(clean);
    }
    return lines;
  }

  std::string display_;
  fs::path home_;
  fs::path log_;
  SteadyClock clock_;
  std::unique_ptr<InputSynthesizer> synthesizer_;
  std::unique_ptr<InputDevice> typist_;
  std::unique_ptr<Program> program_;
  std::size_t consumed_ = 0;
};

std::vector<std::string> xterm(const std::string& shell) {
  return {"xterm", "-fa", "DejaVu Sans Mono", "-fs", "10", "-geometry", "160x50+0+0", "-e",
          shell,   "-i"};
}

class ShellInXterm : public ::testing::TestWithParam<TerminalVariant> {};

TEST_P(ShellInXterm, EveryActionDoesWhatItsLegendSays) {
  const TerminalVariant variant = GetParam();
  const std::string shell(terminal_variant_id(variant));
  testing::PrivateXvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  testing::TempDir home;
  std::ofstream(home.path() / ".zshrc").flush();  // zsh's first-run wizard stays away
  std::ofstream(home.path() / "completion-target").flush();
  TerminalBench bench(xvfb.display(), home.path());
  ASSERT_TRUE(bench.start(xterm(shell))) << shell << " in xterm never answered";
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + " in " + shell);
    const std::vector<std::string>& expected =
        variant == TerminalVariant::Zsh && !c.zsh.empty() ? c.zsh : c.bash;
    EXPECT_EQ(bench.run(c.steps, variant, expected.size()), expected);
  }
  // Page up shows earlier output and page down comes back to the prompt.
  ASSERT_EQ(bench.run({Type{"seq 200 >/dev/tty\n"}, Pause{300ms}}, variant, 0).size(), 0u);
  const std::string bottom = screen_pixels(xvfb.display());
  bench.run({kCommand(I::LeftShoulder), Pause{300ms}}, variant, 0);
  const std::string scrolled = screen_pixels(xvfb.display());
  bench.run({kCommand(I::RightShoulder), Pause{300ms}}, variant, 0);
  EXPECT_NE(scrolled, bottom) << "page up did not scroll";
  EXPECT_EQ(screen_pixels(xvfb.display()), bottom) << "page down did not come back";
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellInXterm,
                         ::testing::Values(TerminalVariant::Bash, TerminalVariant::Zsh),
                         [](const auto& info) {
                           return std::string(terminal_variant_id(info.param));
                         });

// The paste of the clipboard, in a VTE terminal with bash; the clipboard is set by xclip.
TEST(TerminalActions, ContextPastesTheClipboardInAVteTerminal) {
  testing::PrivateXvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  testing::TempDir home;
  TerminalBench bench(xvfb.display(), home.path());
  const fs::path clip = home.path() / "clip.txt";
  std::ofstream(clip) << "from-the-clipboard";
  // -quiet keeps xclip in the foreground, serving the selection until it is killed.
  Program owner({"xclip", "-quiet", "-selection", "clipboard", "-i", clip.string()},
                bench.environment(), home.path());
  ASSERT_TRUE(owner.started());
  ASSERT_TRUE(
      bench.start({"dbus-run-session", "--", "lxterminal", "--geometry=160x50", "-e", "bash -i"}))
      << "bash in lxterminal never answered";
  // The terminal asks the clipboard's owner for the text and pastes it when it comes.
  EXPECT_EQ(bench.run({Type{"echo "}, kBase(I::Select), Pause{500ms}, Type{"\n"}},
                      TerminalVariant::Bash, 1),
            std::vector<std::string>{"from-the-clipboard"});
  // The word motion there too, since VTE sends its own sequences for Alt and the arrows.
  EXPECT_EQ(bench.run({Type{"echo abc def"}, kCommand(I::DPadLeft), Type{"X\n"}},
                      TerminalVariant::Bash, 1),
            std::vector<std::string>{"abc Xdef"});
}

}  // namespace
}  // namespace thumbdeck
