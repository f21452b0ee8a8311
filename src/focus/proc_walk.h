// The filesystem half of finding what runs in a terminal window: from the window's process id,
// the terminal's descendants, their controlling terminals, the foreground process group of the
// terminal in view and what its leader runs, through tmux to the attached client's active pane.
// Every file is read through the roots given, so tests run the same walk on fixture trees.
//
// Processes come and go while the walk reads: a process that vanished, or whose entries cannot
// be read (another user's), is skipped; the walk visits each process once. Its cost is bounded
// by the files and directories of /proc it opens (`WalkLimits::max_reads`), however many
// processes there are: a terminal with thousands of children (zombies its program never reaped)
// costs no more than the bound, and the walk then answers from what it read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "focus/detection.h"
#include "focus/proc_parse.h"

namespace thumbdeck {

struct ProcRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path dev = "/dev";
  // Told each file or directory under `proc` the walker opens, before it does (tests count
  // them); none: nobody is told.
  std::function<void(const std::filesystem::path&)> on_read = {};
};

// A tmux client in a terminal's foreground, as tmux needs it named to find its pane.
struct TmuxClient {
  int pid = 0;
  std::string tty;                         // "/dev/pts/3"
  std::vector<std::string> argv;           // the client's own arguments (-L name, -S path)
  std::optional<std::string> tmux_tmpdir;  // TMUX_TMPDIR in the client's environment
  unsigned uid = 0;                        // the client's owner
};

// The process id of the pane that the client shows (its active pane); nothing when tmux cannot
// tell.
using TmuxPaneQuery = std::function<std::optional<int>(const TmuxClient&)>;

// What a walk's answer rests on, read again cheaply to know that it still stands: the foreground
// process group of the terminal the walk decided on (as one process on it reports it), that
// group's leader's name (a shell's exec changes it), the children of a leader that is no tool (a
// wrapper such as npx or a script starting the tool in its own group), and under tmux the
// server's activity (see tmux_server_activity).
struct WalkMark {
  enum class Kind { ForegroundGroup, LeaderName, Children, ServerActivity };
  Kind kind = Kind::ForegroundGroup;
  int pid = 0;
  std::string value;
  bool operator==(const WalkMark&) const = default;
};
using WalkMarks = std::vector<WalkMark>;

// What changes when a tmux server shows a client something new: the bytes it has written, as it
// writes every redraw (a pane switch among them) to the client's terminal itself. Its schedule
// would change too often: the server wakes every 15 seconds for its status line, and writes
// nothing when the line reads the same. Where /proc/<pid>/io cannot be read, the schedule all
// the same; nothing when neither can be read.
std::optional<std::string> tmux_server_activity(const std::filesystem::path& process_dir);

struct WalkLimits {
  std::size_t max_processes = 4096;
  std::size_t max_cmdline_bytes = 64 * 1024;
  std::size_t max_group_members = 64;
  // Files and directories of /proc one walk opens at most (a few microseconds each); the search
  // through the terminal's descendants stops at three quarters of it, leaving the rest for
  // what runs on the terminal it chose. A terminal running a shell and a tool takes a few dozen.
  std::size_t max_reads = 1024;
};

// What a walk cost: the files and directories of /proc it opened, and whether it stopped at
// its bound (its answer then rests on part of the tree).
struct WalkCost {
  std::size_t reads = 0;
  bool cut_short = false;
};

class ProcWalker {
 public:
  explicit ProcWalker(ProcRoots roots = {}, TmuxPaneQuery tmux = {}, WalkLimits limits = {});

  // What runs in the window whose process is `window_pid`. Nothing when the pid is 0 or gone,
  // or when no descendant has a pseudo-terminal of its own: the window is not a terminal.
  // With `marks`, also what the answer rests on; with `cost`, what it cost.
  std::optional<Detection> detect(int window_pid, WalkMarks* marks = nullptr,
                                  WalkCost* cost = nullptr) const;

  // True when every mark reads as it did: a few small reads instead of a walk (each marked
  // process's stat once). False without marks or when one cannot be read. Blind to what leaves
  // the marks alone (a tool started deeper down by a wrapper's child, a new tab), which the next
  // walk finds.
  bool still_stands(const WalkMarks& marks) const;

 private:
  ProcRoots roots_;
  TmuxPaneQuery tmux_;
  WalkLimits limits_;
};

}  // namespace thumbdeck
