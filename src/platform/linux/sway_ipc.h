// The focused window on sway through its IPC socket (see sway_ipc.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/posix/file_descriptor.h"
#include "platform/window_query.h"

namespace thumbdeck {

// Message types of the i3/sway IPC protocol used here.
enum class SwayMessage : std::uint32_t { Subscribe = 2, GetTree = 4 };
// Event types carry the high bit.
constexpr std::uint32_t kSwayWorkspaceEvent = 0x80000000u;
constexpr std::uint32_t kSwayWindowEvent = 0x80000003u;

// One connection to sway's IPC socket: "i3-ipc", the payload's length and the message type
// (both 32-bit, in the host's byte order), then the JSON payload.
class SwayIpc {
 public:
  struct Reply {
    std::uint32_t type = 0;
    std::string payload;
  };

  // Null when the socket cannot be reached.
  static std::unique_ptr<SwayIpc> connect(const std::string& socket_path);

  // Sends a message; false when the connection failed.
  bool send(SwayMessage type, std::string_view payload);
  // The next message (a reply or an event) when it starts arriving within `limit`; nothing on
  // time-out, a closed connection, a malformed header or a payload over the size limit.
  std::optional<Reply> receive(std::chrono::milliseconds limit);
  // Sends a request and returns its reply's payload, skipping events that came first.
  std::optional<std::string> request(SwayMessage type, std::string_view payload,
                                     std::chrono::milliseconds limit);
  int fd() const { return fd_.get(); }

 private:
  explicit SwayIpc(UniqueFd fd) : fd_(std::move(fd)) {}
  bool read_exact(char* into, std::size_t size, std::chrono::steady_clock::time_point deadline);

  UniqueFd fd_;
};

// The focused window in a sway tree (GET_TREE's answer): its app id (or X11 class under
// XWayland) as the name, its con id as the window id, its title and process id. Nothing when
// the focus is on a workspace or a container that holds no window.
std::optional<FrontmostApp> sway_focused_window(const Json& tree);

// The focused window in GET_TREE's payload as sway sent it; nothing when it is no JSON or has no
// focused window.
std::optional<FrontmostApp> sway_focused_window_in(std::string_view payload);

// Whether an event (its type and payload as sway sent them) may have moved the focus or changed
// the focused window's title: a window's focus, close or (the focused one's) title change, a
// workspace's focus.
bool sway_event_is_notice(std::uint32_t type, std::string_view payload);

// The socket SWAYSOCK names; nothing when it is not set.
std::optional<std::string> sway_socket();

// Asks sway afresh on every call, over a connection of its own; nothing when sway cannot be
// reached or answers nothing usable within its time limit.
std::optional<FrontmostApp> sway_frontmost_app();

// Notices from sway's window and workspace events; null when SWAYSOCK is not set.
std::unique_ptr<WindowChanges> open_sway_window_changes();

}  // namespace thumbdeck
