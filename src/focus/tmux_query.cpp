#include "focus/tmux_query.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <utility>

namespace thumbdeck {
namespace {

// tmux answers from memory in a few milliseconds; a server that hangs must not stall the
// watcher.
constexpr std::chrono::milliseconds kTmuxTimeLimit{300};

// The value of a tmux option given as "-S path" or "-Spath".
std::optional<std::string> option_value(const std::vector<std::string>& argv,
                                        std::string_view flag) {
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == flag && i + 1 < argv.size()) return argv[i + 1];
    if (arg.size() > flag.size() && arg.starts_with(flag)) return arg.substr(flag.size());
    // Options end at the command.
    if (!arg.starts_with('-')) break;
  }
  return std::nullopt;
}

// How often the process has been scheduled and for how long (/proc/<pid>/schedstat): changes
// whenever it wakes up. Nothing when unreadable.
std::optional<std::string> schedule_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  std::string text;
  if (!in || !std::getline(in, text) || text.empty()) return std::nullopt;
  return text;
}

// The last answer for one client, and the client's schedule after it: whatever changes the pane
// in view redraws the client, so it stands while the client has not run. (The server's schedule
// would not do: it wakes every 15 seconds for its status line, and each wake would cost a run.)
struct KnownPane {
  int client_pid = 0;
  std::string client_tty;
  std::string socket;
  int pane_pid = 0;
  std::string client_schedule;
};

std::optional<int> ask_tmux(ProcessLauncher& processes, const TmuxClient& client,
                            const std::string& socket) {
  ProcessRequest request;
  request.argv = {"tmux", "-S", socket, "display-message", "-p", "-c", client.tty, "#{pane_pid}"};
  request.time_limit = kTmuxTimeLimit;
  request.output_limit = 64;
  const auto outcome = processes.run(request);
  if (!outcome || outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0) {
    return std::nullopt;
  }
  const std::string& text = outcome->standard_output;
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  if (end != text.data() + text.size() && *end != '\n') return std::nullopt;
  return pid;
}

}  // namespace

std::string tmux_socket_of(const TmuxClient& client) {
  if (auto path = option_value(client.argv, "-S")) return *path;
  std::string directory = client.tmux_tmpdir && !client.tmux_tmpdir->empty() ? *client.tmux_tmpdir
                                                                             : std::string("/tmp");
  while (directory.size() > 1 && directory.ends_with('/')) directory.pop_back();
  const std::string name = option_value(client.argv, "-L").value_or("default");
  return directory + "/tmux-" + std::to_string(client.uid) + "/" + name;
}

TmuxPaneQuery tmux_pane_query(std::shared_ptr<ProcessLauncher> processes) {
  auto known = std::make_shared<std::optional<KnownPane>>();
  auto mutex = std::make_shared<std::mutex>();
  return [processes = std::move(processes), known,
          mutex](const TmuxClient& client) -> std::optional<int> {
    if (!processes || client.uid != ::getuid()) return std::nullopt;
    const std::string socket = tmux_socket_of(client);
    std::lock_guard lock(*mutex);
    if (*known && (*known)->client_pid == client.pid && (*known)->client_tty == client.tty &&
        (*known)->socket == socket && schedule_of(client.pid) == (*known)->client_schedule) {
      return (*known)->pane_pid;
    }
    known->reset();
    const auto pane = ask_tmux(*processes, client, socket);
    if (!pane) return std::nullopt;
    if (auto schedule = schedule_of(client.pid)) {
      *known = KnownPane{client.pid, client.tty, socket, *pane, std::move(*schedule)};
    }
    return pane;
  };
}

}  // namespace thumbdeck
