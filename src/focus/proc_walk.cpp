#include "focus/proc_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxStatBytes = 4096;
constexpr std::size_t kMaxChildrenBytes = 64 * 1024;
constexpr std::size_t kMaxEnvironBytes = 256 * 1024;
// tmux inside tmux: followed once more, no further.
constexpr int kMaxTmuxDepth = 2;

// The file's first `limit` bytes; nothing when it cannot be opened or read (gone, not ours,
// not a file).
std::optional<std::string> read_file(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  bool failed = false;
  while (bytes.size() < limit) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return bytes;
}

// A small file the kernel writes in one go (a process's stat or schedstat) in a single read:
// half the calls of read_file, which matters on the watcher's 200 ms checks.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  char buffer[kMaxStatBytes];
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

std::string read_link(const fs::path& path) {
  std::error_code error;
  std::string target = fs::read_symlink(path, error).string();
  if (error) return {};
  // The kernel marks an executable replaced on disk since it started.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

std::optional<int> pid_name(const std::string& name) {
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// One walk (or one check of marks): the reads it makes, each charged against the walk's bound.
// A read past the bound fails as an unreadable file would, and the walk says it was cut short.
class Walk {
 public:
  Walk(const ProcRoots& roots, const TmuxPaneQuery& tmux, const WalkLimits& limits)
      : roots_(roots), tmux_(tmux), limits_(limits) {}

  std::optional<Detection> detect(int window_pid, WalkMarks* marks);
  bool still_stands(const WalkMarks& marks);
  WalkCost cost() const { return {reads_, cut_short_}; }

 private:
  fs::path dir_of(int pid) const { return roots_.proc / std::to_string(pid); }
  bool charge(const fs::path& path);
  std::optional<std::string> read(const fs::path& path, std::size_t limit);
  std::optional<std::string> read_small(const fs::path& path);
  std::string link(const fs::path& path);
  std::optional<ProcStat> read_stat(int pid);
  ProcessView view_of(const ProcStat& stat);
  std::vector<ProcStat> descendants(int pid, bool include_self);
  std::vector<int> children_of(int pid);
  bool has_children_files(int pid);
  std::string children_list(int pid);
  std::vector<int> all_pids();
  std::optional<std::string> server_activity(int pid);
  int pty_in_view(const std::vector<int>& ttys) const;
  std::optional<Program> foreground(const std::vector<ProcStat>& members, int tty_nr, int depth,
                                    WalkMarks* marks);
  std::optional<Program> through_tmux(const ProcStat& client, int depth, WalkMarks* marks);

  const ProcRoots& roots_;
  const TmuxPaneQuery& tmux_;
  const WalkLimits& limits_;
  std::size_t reads_ = 0;
  bool cut_short_ = false;
};

bool Walk::charge(const fs::path& path) {
  if (reads_ >= limits_.max_reads) {
    cut_short_ = true;
    return false;
  }
  ++reads_;
  if (roots_.on_read) roots_.on_read(path);
  return true;
}

std::optional<std::string> Walk::read(const fs::path& path, std::size_t limit) {
  if (!charge(path)) return std::nullopt;
  return read_file(path, limit);
}

std::optional<std::string> Walk::read_small(const fs::path& path) {
  if (!charge(path)) return std::nullopt;
  return read_small_file(path);
}

std::string Walk::link(const fs::path& path) {
  if (!charge(path)) return {};
  return read_link(path);
}

std::optional<std::string> Walk::server_activity(int pid) {
  const fs::path dir = dir_of(pid);
  if (const auto io = read_small(dir / "io")) {
    if (auto written = written_bytes(*io)) return "written " + *written;
  }
  return read_small(dir / "schedstat");
}

std::optional<ProcStat> Walk::read_stat(int pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = read_small(dir_of(pid) / "stat");
  if (!text) return std::nullopt;
  auto stat = parse_stat(*text);
  // A stat file that names another process is no answer for this one.
  if (!stat || stat->pid != pid) return std::nullopt;
  return stat;
}

ProcessView Walk::view_of(const ProcStat& stat) {
  const fs::path dir = dir_of(stat.pid);
  ProcessView view;
  view.comm = stat.comm;
  view.exe = link(dir / "exe");
  if (const auto cmdline = read(dir / "cmdline", limits_.max_cmdline_bytes)) {
    view.argv = parse_cmdline(*cmdline);
  }
  if (is_interpreter(view.exe.empty() ? view.comm : view.exe)) {
    if (const auto script = script_argument(view.argv)) {
      // npm's bin link is named after the tool and points into its package; a relative script
      // is relative to the process's working directory.
      const fs::path written(*script);
      const fs::path path = written.is_absolute() ? written : dir / "cwd" / written;
      std::error_code error;
      if (charge(path)) {
        const fs::path real = fs::canonical(path, error);
        if (!error) view.script = real.string();
      }
    }
  }
  return view;
}

bool Walk::has_children_files(int pid) {
  const std::string id = std::to_string(pid);
  const fs::path path = dir_of(pid) / "task" / id / "children";
  std::error_code error;
  return charge(path) && fs::exists(path, error);
}

std::vector<int> Walk::children_of(int pid) {
  std::vector<int> children;
  const fs::path tasks = dir_of(pid) / "task";
  if (!charge(tasks)) return children;
  std::error_code error;
  for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
    if (const auto text = read(it->path() / "children", kMaxChildrenBytes)) {
      for (const int child : parse_children(*text)) children.push_back(child);
    }
  }
  return children;
}

std::vector<int> Walk::all_pids() {
  std::vector<int> pids;
  if (!charge(roots_.proc)) return pids;
  std::error_code error;
  for (fs::directory_iterator it(roots_.proc, error), end; !error && it != end;
       it.increment(error)) {
    if (const auto pid = pid_name(it->path().filename().string())) pids.push_back(*pid);
    if (pids.size() >= limits_.max_processes * 4) break;
  }
  return pids;
}

// Breadth first through the children lists, each process once, until three quarters of the
// walk's reads are spent: the terminal's shells are its children, found before what runs
// under them. Without children lists (a kernel built without them) the parent links of every
// process are read instead. A zombie has no children to list.
std::vector<ProcStat> Walk::descendants(int pid, bool include_self) {
  const std::size_t tree_reads = limits_.max_reads / 4 * 3;
  const auto spent = [&] {
    if (reads_ < tree_reads) return false;
    cut_short_ = true;
    return true;
  };
  std::vector<ProcStat> found;
  std::set<int> seen = {pid};
  std::deque<int> queue = {pid};
  std::multimap<int, int> by_parent;
  const bool scan = !has_children_files(pid);
  if (scan) {
    for (const int other : all_pids()) {
      if (spent()) break;
      if (const auto stat = read_stat(other)) by_parent.emplace(stat->ppid, other);
    }
  }
  if (include_self) {
    if (auto self = read_stat(pid)) found.push_back(std::move(*self));
  }
  while (!queue.empty() && seen.size() < limits_.max_processes && !spent()) {
    const int parent = queue.front();
    queue.pop_front();
    std::vector<int> children;
    if (scan) {
      const auto [first, last] = by_parent.equal_range(parent);
      for (auto it = first; it != last; ++it) children.push_back(it->second);
    } else {
      children = children_of(parent);
    }
    for (const int child : children) {
      if (seen.size() >= limits_.max_processes || spent()) break;
      if (!seen.insert(child).second) continue;
      auto stat = read_stat(child);
      if (!stat) continue;  // gone since its parent listed it, or not readable
      if (stat->state != 'Z') queue.push_back(child);
      found.push_back(std::move(*stat));
    }
  }
  return found;
}

// A terminal with several tabs runs them all in one process, and nothing it tells the window
// system says which tab is in view. The tab the user looks at is almost always the one that
// printed last, and the kernel stamps a pseudo-terminal's modification time when something is
// written to it, so the most recently modified one is taken. The kernel keeps these times
// coarse (to 8 seconds, so they do not leak typing rhythm): ties go to the one read last (its
// access time), then to the newest pseudo-terminal, the tab opened last.
int Walk::pty_in_view(const std::vector<int>& ttys) const {
  using Stamp = std::tuple<long long, long long, long long, long long, int>;
  std::optional<Stamp> best;
  int chosen = ttys.front();
  for (const int tty : ttys) {
    const auto name = pty_name(tty);
    struct stat info {};
    Stamp stamp{0, 0, 0, 0, tty};
    if (name && ::stat((roots_.dev / *name).c_str(), &info) == 0) {
      stamp = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_atim.tv_sec, info.st_atim.tv_nsec,
               tty};
    }
    if (!best || stamp > *best) {
      best = stamp;
      chosen = tty;
    }
  }
  return chosen;
}

std::optional<Program> Walk::through_tmux(const ProcStat& client, int depth, WalkMarks* marks) {
  const auto name = pty_name(client.tty_nr);
  if (!tmux_ || !name) return std::nullopt;
  const fs::path dir = dir_of(client.pid);
  TmuxClient query;
  query.pid = client.pid;
  query.tty = "/dev/" + *name;
  if (const auto cmdline = read(dir / "cmdline", limits_.max_cmdline_bytes)) {
    query.argv = parse_cmdline(*cmdline);
  }
  if (const auto environ = read(dir / "environ", kMaxEnvironBytes)) {
    query.tmux_tmpdir = environment_value(*environ, "TMUX_TMPDIR");
  }
  struct stat owner {};
  if (!charge(dir) || ::stat(dir.c_str(), &owner) != 0) return std::nullopt;
  query.uid = owner.st_uid;
  const auto pane = tmux_(query);
  if (!pane) return std::nullopt;
  const auto pane_stat = read_stat(*pane);
  if (!pane_stat || pane_stat->tty_nr == 0) return std::nullopt;
  if (marks != nullptr) {
    // The pane's process is the server's child.
    marks->push_back({WalkMark::Kind::ServerActivity, pane_stat->ppid,
                      server_activity(pane_stat->ppid).value_or("")});
  }
  std::vector<ProcStat> members;
  for (ProcStat& stat : descendants(*pane, true)) {
    if (stat.tty_nr == pane_stat->tty_nr) members.push_back(std::move(stat));
  }
  return foreground(members, pane_stat->tty_nr, depth + 1, marks);
}

// The leader of the terminal's foreground process group decides, unless it only started the
// tool: a wrapper (npx, a shell script, node handing over to a native binary) leaves the tool
// among the other members of its group.
std::optional<Program> Walk::foreground(const std::vector<ProcStat>& members, int tty_nr, int depth,
                                        WalkMarks* marks) {
  if (members.empty()) return std::nullopt;
  int group = -1;
  int holder = members.front().pid;
  for (const ProcStat& stat : members) {
    if (stat.tpgid > 0) {
      group = stat.tpgid;
      holder = stat.pid;
      break;
    }
  }
  if (marks != nullptr) {
    marks->push_back({WalkMark::Kind::ForegroundGroup, holder, std::to_string(group)});
  }
  std::optional<ProcStat> leader;
  for (const ProcStat& stat : members) {
    if (stat.pid == group) leader = stat;
  }
  if (!leader && group > 0) {
    leader = read_stat(group);
    if (leader && leader->tty_nr != tty_nr) leader.reset();
  }
  if (!leader) {
    // No foreground group (or its leader left): the session leader, the terminal's shell.
    for (const ProcStat& stat : members) {
      if (stat.pid == stat.session) leader = stat;
    }
    if (!leader) leader = members.front();
    group = leader->pgrp;
  }
  if (marks != nullptr) marks->push_back({WalkMark::Kind::LeaderName, leader->pid, leader->comm});
  const Program program = classify_process(view_of(*leader));
  if (program.kind == Program::Kind::Tool) return program;
  // A tmux client's own children tell nothing: its pane is followed below, with marks of its own.
  if (marks != nullptr && program.kind != Program::Kind::Multiplexer) {
    marks->push_back({WalkMark::Kind::Children, leader->pid, children_list(leader->pid)});
  }
  std::size_t looked = 0;
  for (const ProcStat& stat : members) {
    if (stat.pgrp != group || stat.pid == leader->pid || stat.state == 'Z') continue;
    if (++looked > limits_.max_group_members) break;
    const Program member = classify_process(view_of(stat));
    if (member.kind == Program::Kind::Tool) return member;
  }
  if (program.kind == Program::Kind::Multiplexer && depth < kMaxTmuxDepth) {
    if (auto inner = through_tmux(*leader, depth, marks)) return inner;
  }
  return program;
}

// The children its main thread started, as the kernel lists them ("" without children lists).
std::string Walk::children_list(int pid) {
  const std::string id = std::to_string(pid);
  return read(dir_of(pid) / "task" / id / "children", kMaxChildrenBytes).value_or("");
}

bool Walk::still_stands(const WalkMarks& marks) {
  if (marks.empty()) return false;
  // A process's group and name come from one stat, read once per check.
  std::optional<ProcStat> stat;
  for (const WalkMark& mark : marks) {
    if (mark.kind == WalkMark::Kind::ServerActivity) {
      const auto activity = server_activity(mark.pid);
      if (!activity || *activity != mark.value) return false;
      continue;
    }
    if (mark.kind == WalkMark::Kind::Children) {
      if (children_list(mark.pid) != mark.value) return false;
      continue;
    }
    if (!stat || stat->pid != mark.pid) stat = read_stat(mark.pid);
    if (!stat) return false;
    const std::string now =
        mark.kind == WalkMark::Kind::ForegroundGroup ? std::to_string(stat->tpgid) : stat->comm;
    if (now != mark.value) return false;
  }
  return true;
}

std::optional<Detection> Walk::detect(int window_pid, WalkMarks* marks) {
  if (marks != nullptr) marks->clear();
  const auto root = read_stat(window_pid);
  if (!root) return std::nullopt;
  // The terminal's own pseudo-terminals: those of its descendants, not the one it was started
  // from.
  std::map<int, std::vector<ProcStat>> by_tty;
  for (ProcStat& stat : descendants(window_pid, false)) {
    if (stat.tty_nr == 0 || stat.tty_nr == root->tty_nr || !pty_name(stat.tty_nr)) continue;
    by_tty[stat.tty_nr].push_back(std::move(stat));
  }
  if (by_tty.empty()) return std::nullopt;
  std::vector<int> ttys;
  for (const auto& [tty, members] : by_tty) ttys.push_back(tty);
  const int tty = ttys.size() == 1 ? ttys.front() : pty_in_view(ttys);
  const auto program = foreground(by_tty[tty], tty, 0, marks);
  if (!program) return std::nullopt;
  Detection detection;
  detection.profile = program->kind == Program::Kind::Tool ? program->profile : Profile::Terminal;
  detection.variant =
      program->kind == Program::Kind::Shell ? program->variant : TerminalVariant::Unknown;
  detection.program = program->name;
  detection.terminal = root->comm;
  return detection;
}

}  // namespace

std::optional<std::string> tmux_server_activity(const fs::path& process_dir) {
  if (const auto io = read_small_file(process_dir / "io")) {
    if (auto written = written_bytes(*io)) return "written " + *written;
  }
  return read_small_file(process_dir / "schedstat");
}

ProcWalker::ProcWalker(ProcRoots roots, TmuxPaneQuery tmux, WalkLimits limits)
    : roots_(std::move(roots)), tmux_(std::move(tmux)), limits_(limits) {}

std::optional<Detection> ProcWalker::detect(int window_pid, WalkMarks* marks,
                                            WalkCost* cost) const {
  Walk walk(roots_, tmux_, limits_);
  auto detection = walk.detect(window_pid, marks);
  if (cost != nullptr) *cost = walk.cost();
  return detection;
}

bool ProcWalker::still_stands(const WalkMarks& marks) const {
  return Walk(roots_, tmux_, limits_).still_stands(marks);
}

}  // namespace thumbdeck
