// Finding what runs in a terminal window, on fixture /proc trees laid out in a temporary
// directory: the same walk as on the real /proc, with processes that vanish, cannot be read,
// list each other as children, or carry very long command lines.
#include "focus/proc_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "engine/engine_shared.h"
#include "focus/detection.h"
#include "focus/proc_parse.h"
#include "focus/tmux_query.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

constexpr int pts(int n) { return (136 << 8) | n; }

struct Proc {
  int pid;
  std::string comm;
  int ppid;
  int pgrp;
  int session;
  int tty;
  int tpgid;
  std::vector<std::string> argv;
  std::string exe;  // the link's target; empty: no link (unreadable)
  std::vector<int> children = {};
};

// A /proc and /dev laid out as files: <proc>/<pid>/{stat,cmdline,exe,cwd,task/<pid>/children}.
class ProcTree {
 public:
  ProcTree() {
    fs::create_directories(proc());
    fs::create_directories(dev() / "pts");
  }
  fs::path proc() const { return dir_.path() / "proc"; }
  fs::path dev() const { return dir_.path() / "dev"; }
  fs::path root() const { return dir_.path(); }

  ProcTree& add(const Proc& p, bool children_files = true) {
    const fs::path d = proc() / std::to_string(p.pid);
    fs::create_directories(d);
    write(d / "stat", std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) +
                          " " + std::to_string(p.pgrp) + " " + std::to_string(p.session) + " " +
                          std::to_string(p.tty) + " " + std::to_string(p.tpgid) +
                          " 4194304 100 0 0 0 1 0 0 0 20 0 1 0 1234 1000 100\n");
    std::string cmdline;
    for (const std::string& arg : p.argv) cmdline += arg + '\0';
    write(d / "cmdline", cmdline);
    if (!p.exe.empty()) fs::create_directory_symlink(p.exe, d / "exe");
    fs::create_directory_symlink(root(), d / "cwd");
    if (children_files) {
      fs::create_directories(d / "task" / std::to_string(p.pid));
      std::string list;
      for (const int child : p.children) list += std::to_string(child) + " ";
      write(d / "task" / std::to_string(p.pid) / "children", list);
    }
    return *this;
  }
  // A pseudo-terminal device with its modification time.
  ProcTree& pty(int n, time_t modified) {
    const fs::path path = dev() / "pts" / std::to_string(n);
    write(path, "");
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return *this;
  }
  static void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  testing::TempDir dir_;
};

Detection found(Profile profile, TerminalVariant variant, std::string program) {
  return {profile, variant, std::move(program), "xterm"};
}

// xterm (100) from a launcher on pts/9, its shell (101) on pts/1.
ProcTree& terminal_with_shell(ProcTree& tree, const std::string& shell, int tpgid,
                              std::vector<int> shell_children) {
  tree.add({100, "xterm", 1, 100, 100, pts(9), 100, {"xterm"}, "/usr/bin/xterm", {101}});
  tree.add({101,
            shell,
            100,
            101,
            101,
            pts(1),
            tpgid,
            {"-" + shell},
            "/usr/bin/" + shell,
            std::move(shell_children)});
  return tree;
}

TEST(ProcParse, StatLines) {
  const auto stat = parse_stat("4242 (tmux: client) S 4000 4242 4000 34817 4242 4194560 0 0");
  ASSERT_TRUE(stat);
  EXPECT_EQ(*stat, (ProcStat{4242, "tmux: client", 4000, 4242, 4000, pts(1), 4242, 'S'}));
  // A name holding ") (" and blanks: the fields start after the last ')'.
  const auto odd = parse_stat("7 (a) (b c) R 1 7 7 0 -1 0");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->comm, "a) (b c");
  EXPECT_EQ(odd->tpgid, -1);
  for (const char* bad : {"", "garbage", "12 (x) S 1 2", "0 (x) S 1 1 1 0 -1", "x (y) S 1 1 1 0 1",
                          "12 (x) SS 1 1 1 0 1", "12 (x) 0 1 1 1 0 1", "123(x) S 1 1 1 0 -1",
                          // Wider than the kernel's ints: 2^32 + 1 would wrap to process 1.
                          "4294967297 (x) S 1 1 1 0 -1", "12 (x) S 4294967297 1 1 0 -1"}) {
    EXPECT_FALSE(parse_stat(bad)) << bad;
  }
}

TEST(ProcParse, PseudoTerminalNames) {
  EXPECT_EQ(pty_name(pts(3)), "pts/3");
  // Numbers past 255 keep their high minor bits above the major.
  EXPECT_EQ(pty_name((136 << 8) | (300 & 0xff) | ((300 & ~0xff) << 12)), "pts/300");
  EXPECT_FALSE(pty_name(0));
  EXPECT_FALSE(pty_name((4 << 8) | 1));  // tty1, a console
}

TEST(ProcParse, CommandLinesAndScripts) {
  EXPECT_EQ(parse_cmdline(std::string("node\0/bin/claude\0--x\0", 21)),
            (std::vector<std::string>{"node", "/bin/claude", "--x"}));
  EXPECT_EQ(parse_cmdline(std::string("a\0b", 3)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse_cmdline(std::string(10, '\0') + "x", 4).size(), 4u);
  EXPECT_EQ(script_argument({"node", "--no-warnings", "-r", "hook.js", "bin/gemini", "chat"}),
            "bin/gemini");
  EXPECT_FALSE(script_argument({"node", "-e", "claude()"}));
  EXPECT_FALSE(script_argument({"node"}));
}

TEST(ProcParse, ProgramsByNameScriptAndPackage) {
  using K = Program::Kind;
  const std::string pkg = "/p/lib/node_modules/@anthropic-ai/claude-code/";
  struct Case {
    const char* what;
    ProcessView process;
    K kind;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"native binary", {"claude", "/home/u/.local/bin/claude", {"claude"}, ""}, K::Tool, "claude"},
      {"process title over argv",
       {"MainThread", "/usr/bin/node", {"claude"}, ""},
       K::Tool,
       "claude"},
      {"npm bin link resolved into the package",
       {"node", "/usr/bin/node", {"node", "/p/bin/cc"}, pkg + "cli.js"},
       K::Tool,
       "claude"},
      {"npm bin link unresolved, by its name",
       {"node", "/usr/bin/node", {"node", "--max-old-space-size=4096", "/p/bin/gemini"}, ""},
       K::Tool,
       "gemini"},
      {"native binary under another name in the package",
       {"claude.exe", pkg + "bin/claude.exe", {"/p/bin/x"}, ""},
       K::Tool,
       "claude"},
      {"codex's native child",
       {"codex", "/p/vendor/x86_64/codex/codex", {"codex"}, ""},
       K::Tool,
       "codex"},
      {"login zsh", {"zsh", "/usr/bin/zsh", {"-zsh"}, ""}, K::Shell, "zsh"},
      {"bash", {"bash", "/usr/bin/bash", {"bash", "--norc"}, ""}, K::Shell, "bash"},
      {"tmux client by title",
       {"tmux: client", "/usr/bin/tmux", {"tmux"}, ""},
       K::Multiplexer,
       "tmux"},
      {"editor", {"vim", "/usr/bin/vim.basic", {"vim", "claude.md"}, ""}, K::Other, "vim"},
      {"node running something else",
       {"node", "/usr/bin/node", {"node", "server.js"}, ""},
       K::Other,
       "node"},
      {"nothing readable", {"", "", {}, ""}, K::Other, ""},
  };
  for (const Case& c : cases) {
    const Program program = classify_process(c.process);
    EXPECT_EQ(program.kind, c.kind) << c.what;
    EXPECT_EQ(program.name, c.name) << c.what;
  }
  EXPECT_EQ(classify_process({"pwsh", "/opt/microsoft/powershell/7/pwsh", {"pwsh"}, ""}).variant,
            TerminalVariant::Powershell);
}

TEST(ProcWalk, TheForegroundOfTheTerminal) {
  {  // an idle shell
    ProcTree tree;
    terminal_with_shell(tree, "zsh", 101, {});
    EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
              found(Profile::Terminal, TerminalVariant::Zsh, "zsh"));
  }
  {  // a tool started through npm's bin link, in the shell's foreground
    ProcTree tree;
    const fs::path package = tree.root() / "lib/node_modules/@google/gemini-cli/bundle";
    ProcTree::write(package / "gemini.js", "");
    fs::create_directories(tree.root() / "bin");
    fs::create_symlink(package / "gemini.js", tree.root() / "bin" / "gemini");
    terminal_with_shell(tree, "bash", 102, {102});
    tree.add({102,
              "node",
              101,
              102,
              101,
              pts(1),
              102,
              {"node", (tree.root() / "bin/gemini").string()},
              "/usr/bin/node",
              {103}});
    tree.add({103, "node", 102, 102, 101, pts(1), 102, {"node", "worker.js"}, "/usr/bin/node"});
    EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
              found(Profile::Gemini, TerminalVariant::Unknown, "gemini"));
  }
  {  // a wrapper (npx) that handed over to the native tool in its process group
    ProcTree tree;
    terminal_with_shell(tree, "bash", 102, {102});
    tree.add({102,
              "npm exec",
              101,
              102,
              101,
              pts(1),
              102,
              {"npm exec @openai/codex"},
              "/usr/bin/node",
              {103}});
    tree.add({103, "codex", 102, 102, 101, pts(1), 102, {"codex"}, "/opt/codex/codex"});
    EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
              found(Profile::Codex, TerminalVariant::Unknown, "codex"));
  }
  {  // anything else: the terminal profile without a shell
    ProcTree tree;
    terminal_with_shell(tree, "bash", 102, {102});
    tree.add({102, "vim", 101, 102, 101, pts(1), 102, {"vim"}, "/usr/bin/vim"});
    EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
              found(Profile::Terminal, TerminalVariant::Unknown, "vim"));
  }
}

TEST(ProcWalk, SeveralTabsFollowThePseudoTerminalWrittenLast) {
  for (const bool second_newer : {false, true}) {
    ProcTree tree;
    tree.add({100, "xterm", 1, 100, 100, 0, -1, {"xterm"}, "/usr/bin/xterm", {101, 102}});
    tree.add({101, "bash", 100, 101, 101, pts(1), 101, {"bash"}, "/usr/bin/bash"});
    tree.add({102, "zsh", 100, 102, 102, pts(2), 102, {"zsh"}, "/usr/bin/zsh"});
    tree.pty(1, second_newer ? 1000 : 2000).pty(2, second_newer ? 2000 : 1000);
    EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100)->program,
              second_newer ? "zsh" : "bash");
  }
}

TEST(ProcWalk, TmuxFollowsTheClientsActivePane) {
  ProcTree tree;
  terminal_with_shell(tree, "bash", 102, {102});
  tree.add(
      {102, "tmux: client", 101, 102, 101, pts(1), 102, {"tmux", "-L", "work"}, "/usr/bin/tmux"});
  // The server left the terminal's tree; its panes are its children on their own terminals.
  tree.add({200,
            "tmux: server",
            1,
            200,
            200,
            0,
            -1,
            {"tmux", "-L", "work"},
            "/usr/bin/tmux",
            {201, 210}});
  tree.add({201, "zsh", 200, 201, 201, pts(5), 202, {"-zsh"}, "/usr/bin/zsh", {202}});
  tree.add({202, "claude", 201, 202, 201, pts(5), 202, {"claude"}, "/opt/claude"});
  tree.add({210, "bash", 200, 210, 210, pts(6), 210, {"-bash"}, "/usr/bin/bash"});
  std::vector<TmuxClient> asked;
  auto walk = [&](std::optional<int> pane) {
    return ProcWalker({tree.proc(), tree.dev()},
                      [&](const TmuxClient& client) {
                        asked.push_back(client);
                        return pane;
                      })
        .detect(100);
  };
  EXPECT_EQ(walk(201), found(Profile::Claude, TerminalVariant::Unknown, "claude"));
  EXPECT_EQ(walk(210), found(Profile::Terminal, TerminalVariant::Bash, "bash"));
  // tmux cannot tell: a terminal running tmux.
  EXPECT_EQ(walk(std::nullopt), found(Profile::Terminal, TerminalVariant::Unknown, "tmux"));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front().tty, "/dev/pts/1");
  EXPECT_EQ(tmux_socket_of(asked.front()),
            "/tmp/tmux-" + std::to_string(asked.front().uid) + "/work");
}

// What a walk rests on, read again: it stands until the foreground group, its leader's name or
// children or (under tmux) what the server wrote changes, or a marked process goes.
TEST(ProcWalk, MarksStandUntilTheForegroundChanges) {
  const auto stat_line = [](int pid, const std::string& comm, int tpgid) {
    return std::to_string(pid) + " (" + comm + ") S 100 " + std::to_string(pid) + " 101 " +
           std::to_string(pts(1)) + " " + std::to_string(tpgid) + " 0 0 0\n";
  };
  struct Change {
    const char* what;
    std::function<void(ProcTree&)> apply;
  };
  const Change changes[] = {
      {"a job takes the terminal",
       [&](ProcTree& t) { t.write(t.proc() / "101" / "stat", stat_line(101, "bash", 105)); }},
      {"the shell execs another program",
       [&](ProcTree& t) { t.write(t.proc() / "101" / "stat", stat_line(101, "claude", 101)); }},
      {"the shell is gone", [](ProcTree& t) { fs::remove(t.proc() / "101" / "stat"); }},
      {"the tmux server wrote",
       [](ProcTree& t) { t.write(t.proc() / "200" / "io", "rchar: 9\nwchar: 8\n"); }},
      {"the foreground's leader started a child",
       [](ProcTree& t) { t.write(t.proc() / "101" / "task" / "101" / "children", "105 "); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ProcTree tree;
    terminal_with_shell(tree, "bash", 101, {});
    tree.add({200, "tmux: server", 1, 200, 200, 0, -1, {"tmux"}, "/usr/bin/tmux"});
    tree.write(tree.proc() / "200" / "io", "rchar: 9\nwchar: 7\n");
    const ProcWalker walker({tree.proc(), tree.dev()});
    WalkMarks marks;
    ASSERT_EQ(walker.detect(100, &marks), found(Profile::Terminal, TerminalVariant::Bash, "bash"));
    // as a walk through tmux adds
    marks.push_back(
        {WalkMark::Kind::ServerActivity, 200, *tmux_server_activity(tree.proc() / "200")});
    EXPECT_TRUE(walker.still_stands(marks));
    // The server woke for its status line, read and wrote nothing: nothing to look at again.
    tree.write(tree.proc() / "200" / "io", "rchar: 12\nwchar: 7\n");
    tree.write(tree.proc() / "200" / "schedstat", "5 5 5\n");
    EXPECT_TRUE(walker.still_stands(marks));
    change.apply(tree);
    EXPECT_FALSE(walker.still_stands(marks));
  }
  EXPECT_FALSE(ProcWalker().still_stands({})) << "no marks: nothing is known to stand";
}

TEST(ProcWalk, TmuxSockets) {
  EXPECT_EQ(tmux_socket_of({1, "/dev/pts/1", {"tmux", "-S", "/run/s", "attach"}, "/x", 5}),
            "/run/s");
  EXPECT_EQ(tmux_socket_of({1, "/dev/pts/1", {"tmux", "new", "-L", "ignored"}, "/x/", 5}),
            "/x/tmux-5/default");
}

TEST(ProcWalk, WindowsThatAreNotTerminals) {
  ProcTree tree;
  // A browser started from a shell: its children share the launcher's terminal, none has its
  // own.
  tree.add({300, "firefox", 1, 300, 50, pts(9), 50, {"firefox"}, "/usr/lib/firefox", {301}});
  tree.add({301, "Web Content", 300, 300, 50, pts(9), 50, {"firefox", "-contentproc"}, ""});
  const ProcWalker walker({tree.proc(), tree.dev()});
  EXPECT_FALSE(walker.detect(300));
  EXPECT_FALSE(walker.detect(0));
  EXPECT_FALSE(walker.detect(-5));
  EXPECT_FALSE(walker.detect(999));  // gone
}

TEST(ProcWalk, BadTreesEndWithTheBestAnswerLeft) {
  ProcTree tree;
  // 102 vanished after the shell listed it; 103 cannot be read (its stat is no file); 101 and
  // 100 list each other as children; the foreground leader 104 left, and its group is gone.
  tree.add({100, "xterm", 1, 100, 100, 0, -1, {"xterm"}, "/usr/bin/xterm", {101}});
  tree.add(
      {101, "bash", 100, 101, 101, pts(1), 104, {"bash"}, "/usr/bin/bash", {100, 101, 102, 103}});
  fs::create_directories(tree.proc() / "103" / "stat");
  EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
            found(Profile::Terminal, TerminalVariant::Bash, "bash"));
}

TEST(ProcWalk, LongCommandLinesAreCut) {
  ProcTree tree;
  terminal_with_shell(tree, "bash", 102, {102});
  std::vector<std::string> argv = {"node", "/p/bin/codex"};
  for (int i = 0; i < 20000; ++i) argv.push_back(std::string(100, 'x'));
  tree.add({102, "node", 101, 102, 101, pts(1), 102, argv, "/usr/bin/node"});
  WalkLimits limits;
  limits.max_cmdline_bytes = 4096;
  EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}, {}, limits).detect(100)->program, "codex");
}

TEST(ProcWalk, WithoutChildrenListsEveryParentLinkIsRead) {
  ProcTree tree;
  tree.add({100, "foot", 1, 100, 100, 0, -1, {"foot"}, "/usr/bin/foot"}, false);
  tree.add({101, "zsh", 100, 101, 101, pts(1), 101, {"zsh"}, "/usr/bin/zsh"}, false);
  tree.add({500, "zsh", 1, 500, 500, pts(2), 500, {"zsh"}, "/usr/bin/zsh"}, false);
  EXPECT_EQ(ProcWalker({tree.proc(), tree.dev()}).detect(100),
            (Detection{Profile::Terminal, TerminalVariant::Zsh, "zsh", "foot"}));
}

// A real terminal-like process on the real /proc: "xterm" (a fork of the test) with a
// pseudo-terminal whose session runs `sleep` in the foreground; both collect `zombies`
// children each that they never reap, the terminal's after its shell. The terminal is a child
// subreaper, so at the end it reaps them all, and those of the sleep it kills.
class ZombieTerminal {
 public:
  explicit ZombieTerminal(int zombies) {
    int ready[2];
    int hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    terminal_ = ::fork();
    if (terminal_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      run_terminal(zombies, ready[1], hold[0]);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    // The session's pid once every zombie is made.
    if (::read(ready[0], &session_, sizeof session_) != sizeof session_) session_ = 0;
    ::close(ready[0]);
  }
  ~ZombieTerminal() {
    if (hold_ >= 0) ::close(hold_);
    if (terminal_ > 0) ::waitpid(terminal_, nullptr, 0);
  }
  ZombieTerminal(const ZombieTerminal&) = delete;
  ZombieTerminal& operator=(const ZombieTerminal&) = delete;
  int pid() const { return terminal_; }
  int session() const { return session_; }

 private:
  // vfork: a child that only exits needs no copy of the parent's memory. The count lives
  // outside the stack frame the child borrows.
  static void make_zombies(int count) {
    static int made = 0;
    for (made = 0; made < count; ++made) {
      if (::vfork() == 0) ::_exit(0);
    }
  }
  [[noreturn]] static void run_terminal(int zombies, int ready, int hold) {
    ::prctl(PR_SET_NAME, "xterm");
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(1);
    const std::string slave = ::ptsname(master);
    int session_ready[2];
    if (::pipe(session_ready) != 0) ::_exit(1);
    const pid_t session = ::fork();
    if (session == 0) {
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (tty < 0) ::_exit(1);
      make_zombies(zombies);
      ::close(session_ready[0]);
      ::close(session_ready[1]);  // told: its zombies are made
      ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(1);
    }
    ::close(session_ready[1]);
    char byte = 0;
    (void)::read(session_ready[0], &byte, 1);
    ::usleep(100 * 1000);  // the exec
    make_zombies(zombies);
    (void)::write(ready, &session, sizeof session);
    (void)::read(hold, &byte, 1);  // until the test ends
    ::kill(session, SIGKILL);
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    ::_exit(0);
  }

  pid_t terminal_ = -1;
  pid_t session_ = 0;
  int hold_ = -1;
};

// However many children a terminal and its foreground program leave unreaped, one walk opens at
// most its bound of /proc files (counted where the walker opens them), says it stopped there,
// and still finds what runs in the terminal; a check of what it rests on takes a handful.
TEST(ProcWalk, ThousandsOfZombiesCostNoMoreThanTheBound) {
  for (const int zombies : {0, 1500}) {
    SCOPED_TRACE(std::to_string(zombies) + " zombies each");
    ZombieTerminal terminal(zombies);
    ASSERT_GT(terminal.pid(), 0);
    ASSERT_GT(terminal.session(), 0);
    std::size_t reads = 0;
    ProcRoots roots;
    roots.on_read = [&](const fs::path&) { ++reads; };
    WalkLimits limits;
    limits.max_reads = 400;
    const ProcWalker walker(roots, {}, limits);
    WalkMarks marks;
    WalkCost cost;
    EXPECT_EQ(walker.detect(terminal.pid(), &marks, &cost),
              (Detection{Profile::Terminal, TerminalVariant::Unknown, "sleep", "xterm"}));
    EXPECT_LE(reads, limits.max_reads);
    EXPECT_EQ(cost.reads, reads);
    if (zombies == 0) {
      EXPECT_LT(reads, 30u) << "a terminal and its one program";
      EXPECT_FALSE(cost.cut_short);
    } else {
      EXPECT_TRUE(cost.cut_short);
    }
    reads = 0;
    EXPECT_TRUE(walker.still_stands(marks));
    EXPECT_LE(reads, 5u);
  }
}

TEST(Detection, AppliesOnlyWhileAutomatic) {
  EngineSettings settings;
  settings.saved_terminal_variant = TerminalVariant::Zsh;
  EXPECT_TRUE(apply_detection(settings, found(Profile::Terminal, TerminalVariant::Bash, "bash")));
  EXPECT_EQ(settings.active_profile, Profile::Terminal);
  EXPECT_EQ(settings.terminal_variant, TerminalVariant::Bash);
  EXPECT_FALSE(apply_detection(settings, found(Profile::Terminal, TerminalVariant::Bash, "bash")));
  // A tool brings the saved shell back for when the terminal profile returns.
  EXPECT_TRUE(apply_detection(settings, found(Profile::Codex, TerminalVariant::Unknown, "codex")));
  EXPECT_EQ(settings.terminal_variant, TerminalVariant::Zsh);
  settings.automatic_profile = false;
  EXPECT_FALSE(apply_detection(settings, found(Profile::Claude, TerminalVariant::Unknown, "x")));
  EXPECT_EQ(settings.active_profile, Profile::Codex);
  EXPECT_EQ(describe(found(Profile::Claude, TerminalVariant::Unknown, "claude")),
            "claude in xterm");
}

}  // namespace
}  // namespace thumbdeck
