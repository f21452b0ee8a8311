// Asks tmux which pane a client shows, by running the tmux program against the client's own
// server socket (the one its -S or -L argument and TMUX_TMPDIR name).
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "focus/proc_walk.h"
#include "platform/process.h"

namespace thumbdeck {

// The socket the client talks to: -S's path, else TMUX_TMPDIR (or /tmp), "tmux-<uid>" and -L's
// name (or "default").
std::string tmux_socket_of(const TmuxClient& client);

// Whether the socket may be talked to as `uid`'s own tmux server, as tmux itself requires of its
// socket directory: the socket is a socket owned by `uid` (no link), in a directory owned by
// `uid` (no link) that neither its group nor others may write to. Anyone who can put a socket
// where the client looks could otherwise receive the query; a relative path (relative to the
// client's working directory, not ours) is refused too.
bool tmux_socket_trusted(const std::string& socket, uid_t uid);

// The environment tmux runs with: PATH, HOME and the locale (LANG, LANGUAGE, LC_*) of `ours`,
// nothing else (no keys or tokens reach a server, nor a program named tmux on PATH).
std::vector<std::string> tmux_environment(char* const* ours);

// The pane's process id in tmux's answer to '#{pane_pid}': digits and one optional line break;
// nothing for anything else.
std::optional<int> parse_pane_pid(std::string_view answer);

// Runs `tmux -S <socket> display-message -p -c <client tty> '#{pane_pid}'`, for clients of
// the user the program runs as on a socket that tmux_socket_trusted accepts (another user's
// server is not ours to ask), with tmux_environment. Running tmux costs
// some milliseconds of CPU, so the answer is kept while the tmux server shows nothing new (see
// tmux_server_activity): a pane switch, by key, mouse or command, redraws the client.
TmuxPaneQuery tmux_pane_query(std::shared_ptr<ProcessLauncher> processes);

}  // namespace thumbdeck
