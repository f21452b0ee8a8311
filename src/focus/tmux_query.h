// Asks tmux which pane a client shows, by running the tmux program against the client's own
// server socket (the one its -S or -L argument and TMUX_TMPDIR name).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "focus/proc_walk.h"
#include "platform/process.h"

namespace thumbdeck {

// The socket the client talks to: -S's path, else TMUX_TMPDIR (or /tmp), "tmux-<uid>" and -L's
// name (or "default").
std::string tmux_socket_of(const TmuxClient& client);

// Runs `tmux -S <socket> display-message -p -c <client tty> '#{pane_pid}'`, for clients of
// the user the program runs as (another user's server is not ours to ask). Running tmux costs
// some milliseconds of CPU, so the answer is kept while the tmux server shows nothing new (see
// tmux_server_activity): a pane switch, by key, mouse or command, redraws the client.
TmuxPaneQuery tmux_pane_query(std::shared_ptr<ProcessLauncher> processes);

}  // namespace thumbdeck
