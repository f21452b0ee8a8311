// Every action of the terminal profile does what its legend says in real Linux terminals: Debian's
// xterm running Debian's bash and zsh (their distribution configuration, an empty HOME), and a
// VTE terminal (lxterminal) for the clipboard. Each action is resolved by the vocabulary and
// posted by the engine's synthesizer through the real XTest device on a private Xvfb; the effect
// is read back from the shell, whose standard output goes to a log file: a case types a command
// line, posts the action, types the rest and reads the lines the command printed.
//
// Keys go to the shell only while its line editor reads them. Between accepting a line and its
// next prompt the shell gives the terminal back its canonical mode, where the kernel's line
// discipline edits the line itself and takes Control+r (reprint), Control+u, Control+w, Control+v
// and Delete: a key that lands there is lost or does something else (Control+r never starts the
// history search, and the search text then runs as a command). So the bench never posts into that
// gap. The shell reports each prompt to a file of its own (PROMPT_COMMAND in bash, precmd in zsh,
// set by the line that starts the bench), and after every line it runs the bench waits for that
// prompt, for the terminal to leave canonical mode (the line editor does that before it reads) and
// for the shell to block waiting for a key, which it reads from /proc along with its read count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
#include "platform/posix/file_descriptor.h"
#include "support/session_program.h"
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

using testing::SessionProgram;

// What a case does, in order. Each step waits for something the shell shows, never for a time,
// except where the meaning of a key depends on time (a lone Escape).

// Types text through the same device. A Return in it runs the line: the bench waits for the
// shell's next prompt before it types on.
struct Type {
  std::string text;
};
// Posts an action's chord.
struct Post {
  Layer layer;
  ControlInput input;
};
// The shell ran or dropped its line without a typed Return: wait for its next prompt.
struct Prompt {};
// Waits until the shell has read `bytes` bytes since its last prompt and handled them (it is
// blocked waiting for the next key), then leaves it `then` more before the next key.
struct Heard {
  std::size_t bytes;
  std::chrono::milliseconds then{0};
};
using Step = std::variant<Type, Post, Prompt, Heard>;

struct Case {
  const char* name;  // the action, as the legend names it
  std::vector<Step> steps;
  std::vector<std::string> bash;     // lines printed in bash
  std::vector<std::string> zsh;      // lines printed in zsh; empty: as in bash
  std::vector<Step> zsh_steps = {};  // the steps in zsh; empty: as in bash
};

constexpr Post kBase(ControlInput input) { return {Layer::Base, input}; }
constexpr Post kCommand(ControlInput input) { return {Layer::Command, input}; }
constexpr Prompt kPrompt{};
// Once the shell has read a lone Escape, longer than it waits to join it with the next key as a
// Meta prefix: readline's keyseq-timeout (0.5 s; 0.1 s inside a history search), zsh's KEYTIMEOUT
// (0.4 s).
constexpr std::chrono::milliseconds kAfterEscape{700};

using I = ControlInput;

// One row per action of the legend (both layers) that posts keys in bash and zsh; the previous
// completion has no effect in either shell on Linux and is unavailable there (see the vocabulary).
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"submit", {Type{"echo submitted"}, kBase(I::South), kPrompt}, {"submitted"}, {}},
      {"correct", {Type{"echo abcd"}, kBase(I::East), Type{"\n"}}, {"abc"}, {}},
      // Control+c only once the shell has handled the text: readline acts on an interrupt that
      // comes while it is busy only at the next key, which it then drops.
      {"interrupt",
       {Type{"echo lost"}, Heard{9}, kBase(I::West), kPrompt, Type{"echo after\n"}},
       {"after"},
       {}},
      {"advance (complete)",
       {Type{"echo completion-tar"}, kBase(I::North), Type{"\n"}},
       {"completion-target"},
       {}},
      {"multiline", {Type{"echo one"}, kCommand(I::South), Type{"echo two\n"}}, {"one", "two"}, {}},
      // Escape ends a history search in bash, and the next Return runs the line found. zsh goes
      // on searching after a lone Escape and reads it with the next key as one sequence (Escape
      // Return adds a line break to the search text); Control+c then ends the search and leaves
      // an empty line at the same prompt, so nothing runs. Control+r, "dma" and Escape are five
      // bytes; Return is the sixth, handled before Control+c drops what the shell has not read.
      {"dismiss (a search)",
       {Type{"echo dmark\n"}, kBase(I::Start), Type{"dma"}, kCommand(I::East),
        Heard{5, kAfterEscape}, kBase(I::South), kPrompt, kBase(I::West), kPrompt},
       {"dmark", "dmark"},
       {"dmark"},
       {Type{"echo dmark\n"}, kBase(I::Start), Type{"dma"}, kCommand(I::East),
        Heard{5, kAfterEscape}, kBase(I::South), Heard{6}, kBase(I::West)}},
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

// Polls `ready` every few milliseconds for up to 10 s; true once it holds.
bool wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The screen once the terminal has finished drawing: two grabs 100 ms apart agree.
std::string settled_screen(const std::string& display) {
  std::string previous = screen_pixels(display);
  std::string current;
  wait_until([&] {
    std::this_thread::sleep_for(100ms);
    current = screen_pixels(display);
    const bool same = current == previous;
    previous = current;
    return same;
  });
  return current;
}

// A terminal running a shell on a private X server, typed into through the real XTest device.
class TerminalBench {
 public:
  TerminalBench(const std::string& display, const fs::path& home) : display_(display), home_(home) {
    log_ = home_ / "shell-output.log";
    prompts_ = home_ / "shell-prompts";
    pid_file_ = home_ / "shell-pid";
    setenv("DISPLAY", display_.c_str(), 1);
    // No window manager: the keyboard follows the pointer, which is put over the terminal.
    if (Display* x = open_display(display_)) {
      XWarpPointer(x, 0, DefaultRootWindow(x), 0, 0, 0, 0, 40, 40);
      XSync(x, False);
      XCloseDisplay(x);
    }
    synthesizer_ = std::make_unique<InputSynthesizer>(open_xtest_input, clock_);
  }

  // HISTFILE: the shells run in sessions of the terminal's own and save their history when it
  // hangs up, which can come after the test has removed HOME.
  std::vector<std::string> environment() const {
    return {"DISPLAY=" + display_, "HOME=" + home_.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
            "USER=tester",         "HISTFILE=/dev/null"};
  }

  // Starts `argv`, has its shell print into the log and report its prompts, and waits until the
  // shell's line editor reads keys; false if it never does.
  bool start(const std::vector<std::string>& argv) {
    program_ = std::make_unique<SessionProgram>(argv, environment(), home_);
    if (!program_->started()) return false;
    // One line for both shells: each ignores the other's hook.
    const std::string hooks = "PROMPT_COMMAND='echo >>" + prompts_.string() +
                              "'; precmd() { echo >>" + prompts_.string() + "; }; ";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
      const std::string marker = "ready-" + std::to_string(attempt);
      // Keys posted before the window shows are lost; a line cut short fails and is retried.
      type(" exec >>" + log_.string() + "; echo $$ >" + pid_file_.string() + "; " + hooks +
           "echo " + marker + "\n");
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::vector<std::string> lines = log_lines();
        if (std::find(lines.begin(), lines.end(), marker) == lines.end()) continue;
        consumed_ = lines.size();
        return attach_to_shell();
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

  // Runs the steps and returns the lines the shell printed meanwhile. A case ends back at the
  // prompt, so everything its lines printed is in the log by then.
  std::vector<std::string> run(const std::vector<Step>& steps, TerminalVariant variant) {
    for (const Step& step : steps) {
      if (const Type* text = std::get_if<Type>(&step)) {
        type_lines(text->text);
      } else if (const Post* post = std::get_if<Post>(&step)) {
        const ActionResolution action =
            resolve(Profile::Terminal, post->layer, post->input, AdapterMode::Native, variant);
        EXPECT_TRUE(action.available) << semantic_action_id(action.action);
        const Status posted = synthesizer_->perform(action.binding);
        EXPECT_TRUE(posted.ok()) << posted.error();
      } else if (std::holds_alternative<Prompt>(step)) {
        await_prompt();
      } else {
        const Heard& heard = std::get<Heard>(step);
        EXPECT_TRUE(wait_until([&] {
          return bytes_read() >= read_at_prompt_ + heard.bytes && waits_for_key();
        })) << "the shell read "
            << bytes_read() - read_at_prompt_ << " bytes, not " << heard.bytes;
        std::this_thread::sleep_for(heard.then);
      }
    }
    const std::vector<std::string> lines = log_lines();
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(consumed_),
                                   lines.end());
    consumed_ = lines.size();
    return fresh;
  }

 private:
  // Finds the shell's terminal and waits for its first prompt.
  bool attach_to_shell() {
    std::ifstream(pid_file_) >> shell_pid_;
    std::error_code error;
    const fs::path tty = fs::read_symlink("/proc/" + std::to_string(shell_pid_) + "/fd/0", error);
    if (error) return false;
    tty_ = UniqueFd(open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!tty_.valid()) return false;
    // The marker's line has run: the editor reads again once its prompt was reported.
    if (!wait_until([&] { return editor_reads() && waits_for_key(); })) return false;
    prompts_seen_ = prompt_count();
    read_at_prompt_ = bytes_read();
    return true;
  }

  // Types `text`; after each Return in it, waits for the shell's next prompt.
  void type_lines(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
      const std::size_t newline = text.find('\n', begin);
      const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
      type(text.substr(begin, end - begin));
      if (newline != std::string::npos) await_prompt();
      begin = end;
    }
  }

  // The shell reports one more prompt, its line editor has taken the terminal out of canonical
  // mode (the editor does that after the prompt command, before it reads), and it waits for a key.
  void await_prompt() {
    const std::size_t expected = prompts_seen_ + 1;
    EXPECT_TRUE(wait_until([&] {
      return prompt_count() >= expected && editor_reads() && waits_for_key();
    })) << "the shell did not come back to its prompt ("
        << prompt_count() << " of " << expected << " prompts)";
    prompts_seen_ = expected;
    read_at_prompt_ = bytes_read();
  }

  bool editor_reads() const {
    termios mode{};
    return tcgetattr(tty_.get(), &mode) == 0 && (mode.c_lflag & ICANON) == 0;
  }

  std::size_t prompt_count() const {
    std::ifstream file(prompts_);
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
  }

  // Bytes the shell has read so far: at its prompt, only the keys the terminal passed on.
  std::size_t bytes_read() const {
    std::ifstream io("/proc/" + std::to_string(shell_pid_) + "/io");
    std::string field;
    std::size_t value = 0;
    while (io >> field >> value) {
      if (field == "rchar:") return value;
    }
    return 0;
  }

  // The shell is blocked waiting for input, which at its prompt comes only from its terminal:
  // zsh waits in read, readline in pselect before its read.
  bool waits_for_key() const {
    std::ifstream file("/proc/" + std::to_string(shell_pid_) + "/syscall");
    long number = -1;  // the file says "running" while the shell runs
    if (!(file >> number)) return false;
    switch (number) {
      case SYS_read:
      case SYS_pselect6:
      case SYS_ppoll:
#ifdef SYS_select  // not on every architecture
      case SYS_select:
      case SYS_poll:
#endif
        return true;
      default:
        return false;
    }
  }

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
  fs::path prompts_;
  fs::path pid_file_;
  SteadyClock clock_;
  std::unique_ptr<InputSynthesizer> synthesizer_;
  std::unique_ptr<InputDevice> typist_;
  std::unique_ptr<SessionProgram> program_;
  pid_t shell_pid_ = -1;
  UniqueFd tty_;
  std::size_t consumed_ = 0;
  std::size_t prompts_seen_ = 0;
  std::size_t read_at_prompt_ = 0;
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
    const bool zsh = variant == TerminalVariant::Zsh;
    const std::vector<std::string>& expected = zsh && !c.zsh.empty() ? c.zsh : c.bash;
    const std::vector<Step>& steps = zsh && !c.zsh_steps.empty() ? c.zsh_steps : c.steps;
    EXPECT_EQ(bench.run(steps, variant), expected);
  }
  // Page up shows earlier output and page down comes back to the prompt.
  ASSERT_EQ(bench.run({Type{"seq 200 >/dev/tty\n"}}, variant).size(), 0u);
  const std::string bottom = settled_screen(xvfb.display());
  bench.run({kCommand(I::LeftShoulder)}, variant);
  EXPECT_TRUE(wait_until([&] { return screen_pixels(xvfb.display()) != bottom; }))
      << "page up did not scroll";
  bench.run({kCommand(I::RightShoulder)}, variant);
  EXPECT_TRUE(wait_until([&] { return screen_pixels(xvfb.display()) == bottom; }))
      << "page down did not come back";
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
  const std::string clipboard = "from-the-clipboard";
  const fs::path clip = home.path() / "clip.txt";
  std::ofstream(clip) << clipboard;
  // -quiet keeps xclip in the foreground, serving the selection until it is killed.
  SessionProgram owner({"xclip", "-quiet", "-selection", "clipboard", "-i", clip.string()},
                       bench.environment(), home.path());
  ASSERT_TRUE(owner.started());
  ASSERT_TRUE(
      bench.start({"dbus-run-session", "--", "lxterminal", "--geometry=160x50", "-e", "bash -i"}))
      << "bash in lxterminal never answered";
  // The terminal asks the clipboard's owner for the text and pastes it when it comes: Return
  // waits until the shell has read "echo " and the pasted text.
  EXPECT_EQ(bench.run({Type{"echo "}, kBase(I::Select), Heard{5 + clipboard.size()}, Type{"\n"}},
                      TerminalVariant::Bash),
            std::vector<std::string>{clipboard});
  // The word motion there too, since VTE sends its own sequences for Alt and the arrows.
  EXPECT_EQ(
      bench.run({Type{"echo abc def"}, kCommand(I::DPadLeft), Type{"X\n"}}, TerminalVariant::Bash),
      std::vector<std::string>{"abc Xdef"});
}

}  // namespace
}  // namespace thumbdeck
