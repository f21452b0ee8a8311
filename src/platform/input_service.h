// The process's one input-synthesis connection. The engine and the page's input commands post
// through handles of one service, so one owner holds the connection, its keyboard map and any
// spare key codes it binds. The backend is picked once, when the service is made; the service
// opens its connection at the first use, drops it when the backend reports it lost (a
// compositor or server that went away) and opens a fresh one at the next use. A backend that
// changes state shared with other programs (X11: the server's keyboard map) is closed when its
// last handle goes, which restores that state; the others stay open for the next use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/input_device.h"

namespace thumbdeck {

// The ways keys can reach other applications.
enum class InputPath { None, X11, WaylandVirtualKeyboard, Uinput };

// "none", "x11", "wayland-virtual-keyboard", "uinput".
std::string_view input_path_id(InputPath path);
// "None", "X11 (XTest)", "Wayland virtual keyboard", "uinput".
std::string_view input_path_label(InputPath path);

struct InputPathStatus {
  InputPath path = InputPath::None;
  // Why the path does not work right now, with the fix where there is one; nothing when it
  // works.
  std::optional<std::string> error;
};

// Opens the backend's connection (an InputDevice that is the connection itself).
using InputBackendOpener = std::function<Result<std::unique_ptr<InputDevice>>()>;

class InputService : public std::enable_shared_from_this<InputService> {
 public:
  enum class Lifetime { WhileHandlesLive, Process };

  InputService(InputPath path, InputBackendOpener opener, Lifetime lifetime = Lifetime::Process)
      : path_(path), opener_(std::move(opener)), lifetime_(lifetime) {}

  // A handle that posts through the service's connection, opening it when there is none.
  // Dropping the handle releases the keys it still holds down. Error: why the connection
  // cannot be opened.
  Result<std::unique_ptr<InputDevice>> open_handle();

  // The factory the engine and the input commands are given.
  InputDeviceFactory factory();

  // The path and whether it works: opens the connection when there is none yet.
  InputPathStatus status();

 private:
  friend class InputServiceHandle;

  // Runs `post` on the connection under the service's lock, opening the connection first
  // when needed; a post after which the backend reports its connection lost drops it.
  Status post(const std::function<Status(InputDevice&)>& post);
  Status ensure_connection();  // with mutex_ held
  std::uint64_t generation() const;
  void handle_dropped();

  const InputPath path_;
  const InputBackendOpener opener_;
  const Lifetime lifetime_;
  mutable std::mutex mutex_;
  int live_handles_ = 0;
  std::unique_ptr<InputDevice> backend_;
  std::optional<std::string> last_error_;
  std::uint64_t generation_ = 0;  // counts connections, so a handle never releases on a newer one
};

}  // namespace thumbdeck
