/*
 * Answers which pane a tmux client shows by running tmux display-message on the client's socket,
 * but only for clients of the user this program runs as and only on a socket that passes
 * tmux_socket_trusted. The query closure shares one remembered KnownPane across calls, guarded by
 * a mutex. A repeat query for the same client pid, tty and socket returns the remembered pane
 * while the server's activity, read through /proc, is unchanged. The server is found as the parent
 * of the pane's process.
 */
#include "focus/tmux_query.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

#include "focus/proc_parse.h"

// The process's own environment; tmux_environment filters it before it reaches tmux.
extern char** environ;

namespace thumbdeck {
namespace {

// tmux answers from memory in a few milliseconds; a server that hangs must not stall the
// watcher.
constexpr std::chrono::milliseconds kTmuxTimeLimit{300};

// The value of a tmux option given as "-S path" or "-Spath".
std::optional<std::string> option_value(const std::vector<std::string>& argv,
                                        std::string_view flag) {
  // Index 0 is the program name. For {"tmux", "-Lwork", "attach"} and flag "-L" this gives "work".
  // A trailing "-S" with nothing after it gives nothing.
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg == flag && i + 1 < argv.size()) return argv[i + 1];
    if (arg.size() > flag.size() && arg.starts_with(flag)) return arg.substr(flag.size());
    // Options end at the command.
    if (!arg.starts_with('-')) break;
  }
  return std::nullopt;
}

// Nothing when the process is gone or its stat line does not parse.
std::optional<int> parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const auto stat = parse_stat(text);
  if (!stat) return std::nullopt;
  return stat->ppid;
}

std::optional<std::string> server_activity(int pid) {
  return tmux_server_activity("/proc/" + std::to_string(pid));
}

// The last answer for one client, and the tmux server's activity after it.
struct KnownPane {
  int client_pid = 0;
  std::string client_tty;
  std::string socket;
  int pane_pid = 0;
  int server_pid = 0;
  std::string server_activity;
};

// Only a normal exit with status 0 counts; a failed launch, a timeout, a signal or a nonzero
// status all give nothing. Sixty-four bytes of output is enough for one pid line.
std::optional<int> ask_tmux(ProcessLauncher& processes, const TmuxClient& client,
                            const std::string& socket) {
  ProcessRequest request;
  request.argv = {"tmux", "-S", socket, "display-message", "-p", "-c", client.tty, "#{pane_pid}"};
  request.environment = tmux_environment(environ);
  request.time_limit = kTmuxTimeLimit;
  request.output_limit = 64;
  const auto outcome = processes.run(request);
  if (!outcome || outcome->ending != ProcessOutcome::Ending::Exited || outcome->exit_code != 0) {
    return std::nullopt;
  }
  return parse_pane_pid(outcome->standard_output);
}

bool kept_for_tmux(std::string_view entry) {
  // "LC_" is a bare prefix, so every LC_* variable passes. The other names must match up to their
  // '='.
  for (const std::string_view name : {"PATH=", "HOME=", "LANG=", "LANGUAGE=", "LC_"}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

}  // namespace

bool tmux_socket_trusted(const std::string& socket, uid_t uid) {
  const std::filesystem::path path(socket);
  if (!path.is_absolute() || !path.has_filename()) return false;
  // "." and ".." would make the directory checked other than the one the socket is in.
  for (const auto& part : path) {
    if (part == "." || part == "..") return false;
  }
  struct stat directory {};
  if (::lstat(path.parent_path().c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode) ||
      directory.st_uid != uid || (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISSOCK(entry.st_mode) && entry.st_uid == uid;
}

std::vector<std::string> tmux_environment(char* const* ours) {
  std::vector<std::string> kept;
  // A null list yields an empty environment.
  for (char* const* entry = ours; entry != nullptr && *entry != nullptr; ++entry) {
    if (kept_for_tmux(*entry)) kept.emplace_back(*entry);
  }
  return kept;
}

std::optional<int> parse_pane_pid(std::string_view answer) {
  // Only one line break is dropped: "42\n" gives 42, while "42\n\n", "0" and "-3" give nothing.
  if (answer.ends_with('\n')) answer.remove_suffix(1);
  int pid = 0;
  const auto [end, error] = std::from_chars(answer.data(), answer.data() + answer.size(), pid);
  if (error != std::errc() || end != answer.data() + answer.size() || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

std::string tmux_socket_of(const TmuxClient& client) {
  if (auto path = option_value(client.argv, "-S")) return *path;
  // An empty TMUX_TMPDIR counts as unset. Trailing slashes are trimmed, so "/run/t//" with uid
  // 1000 and no -L gives "/run/t/tmux-1000/default". A lone "/" is kept.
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
    // These checks come before the lock, so refused clients never wait on another query.
    if (!processes || client.uid != ::getuid()) return std::nullopt;
    const std::string socket = tmux_socket_of(client);
    if (!tmux_socket_trusted(socket, client.uid)) return std::nullopt;
    // The lock is held across ask_tmux, so concurrent queries run tmux one at a time and see a
    // consistent KnownPane.
    std::lock_guard lock(*mutex);
    if (*known && (*known)->client_pid == client.pid && (*known)->client_tty == client.tty &&
        (*known)->socket == socket &&
        server_activity((*known)->server_pid) == (*known)->server_activity) {
      return (*known)->pane_pid;
    }
    // Cleared first, so a failed query leaves nothing remembered.
    known->reset();
    const auto pane = ask_tmux(*processes, client, socket);
    if (!pane) return std::nullopt;
    // The pane's process is the server's child; its activity is read after the answer.
    if (const auto server = parent_of(*pane)) {
      if (auto activity = server_activity(*server)) {
        *known = KnownPane{client.pid, client.tty, socket, *pane, *server, std::move(*activity)};
      }
    }
    return pane;
  };
}

}  // namespace thumbdeck
