// The focused window on sway, through sway's IPC socket ($SWAYSOCK).
// Implements: the focused window from GET_TREE (app id or XWayland class, title, con id and the
// client's process id, which sway takes from the socket's peer credentials, so the focus
// watcher can look into /proc as it does on X11), and focus and title notices from a second
// connection subscribed to "window" and "workspace" events. Every wait on sway has a time
// limit, so a compositor that hangs cannot stall the caller; replies are capped in size.
// Lacks: other compositors speaking the i3 protocol (i3 itself runs on X11, where the X11 query
// serves); a process id for windows of clients in another pid namespace (sandboxes), where the
// pid names someone else or nothing, and the /proc walk then finds no terminal.
#include "platform/linux/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/window_change_wait.h"

namespace thumbdeck {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeaderSize = kMagic.size() + 8;
// A tree of a few hundred windows is a few hundred kilobytes.
constexpr std::uint32_t kMaxPayload = 32u << 20;
// sway answers from memory at once; a compositor that takes longer is treated as gone.
constexpr std::chrono::milliseconds kRequestLimit{500};
// Far more containers than any desktop holds; a larger tree is not walked further.
constexpr std::size_t kMaxNodes = 100000;
constexpr std::chrono::seconds kReconnectGap{2};

std::optional<FrontmostApp> window_of(const Json& node) {
  FrontmostApp app;
  if (const auto id = node.find("id"); id != node.end() && id->is_number_integer()) {
    app.window_id = static_cast<std::uint64_t>(std::max<std::int64_t>(id->get<std::int64_t>(), 0));
  }
  if (const auto app_id = node.find("app_id"); app_id != node.end() && app_id->is_string()) {
    app.name = app_id->get<std::string>();
  } else if (const auto props = node.find("window_properties");
             props != node.end() && props->is_object()) {
    if (const auto klass = props->find("class"); klass != props->end() && klass->is_string()) {
      app.name = klass->get<std::string>();
    }
  }
  if (const auto title = node.find("name"); title != node.end() && title->is_string()) {
    app.window_title = title->get<std::string>();
  }
  if (const auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer()) {
    const auto value = pid->get<std::int64_t>();
    if (value > 0 && value <= INT32_MAX) app.pid = static_cast<int>(value);
  }
  // A window is what a client drew: it has an app id, a class or a process.
  if (!app.name && !app.pid) return std::nullopt;
  return app;
}

// The member `key` of an object when it is a string; empty otherwise.
std::string string_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto member = object.find(key);
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

bool is_window_event_notice(const Json& event) {
  const std::string what = string_member(event, "change");
  if (what == "focus" || what == "close") return true;
  if (what != "title") return false;
  // Another window's title (a background terminal's spinner) is no notice.
  const auto container = event.find("container");
  if (container == event.end() || !container->is_object()) return false;
  const auto focused = container->find("focused");
  return focused != container->end() && focused->is_boolean() && focused->get<bool>();
}

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::connect(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return nullptr;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  return std::unique_ptr<SwayIpc>(new SwayIpc(std::move(fd)));
}

bool SwayIpc::send(SwayMessage type, std::string_view payload) {
  std::string message(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  const auto code = static_cast<std::uint32_t>(type);
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&code), sizeof code);
  message.append(payload);
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd_.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool SwayIpc::read_exact(char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    pollfd fd{fd_.get(), POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd_.get(), into + got, size - got, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<SwayIpc::Reply> SwayIpc::receive(std::chrono::milliseconds limit) {
  std::array<char, kHeaderSize> header{};
  if (!read_exact(header.data(), 1, Clock::now() + limit)) return std::nullopt;
  // The rest of a message follows its first byte at once.
  const Clock::time_point deadline = Clock::now() + kRequestLimit;
  if (!read_exact(header.data() + 1, header.size() - 1, deadline)) return std::nullopt;
  if (std::string_view(header.data(), kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t length = 0;
  Reply reply;
  std::memcpy(&length, header.data() + kMagic.size(), sizeof length);
  std::memcpy(&reply.type, header.data() + kMagic.size() + 4, sizeof reply.type);
  if (length > kMaxPayload) return std::nullopt;
  reply.payload.resize(length);
  if (!read_exact(reply.payload.data(), length, deadline)) return std::nullopt;
  return reply;
}

std::optional<std::string> SwayIpc::request(SwayMessage type, std::string_view payload,
                                            std::chrono::milliseconds limit) {
  if (!send(type, payload)) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto reply = receive(left);
    if (!reply) return std::nullopt;
    if (reply->type == static_cast<std::uint32_t>(type)) return std::move(reply->payload);
  }
}

std::optional<FrontmostApp> sway_focused_window(const Json& tree) {
  // Depth first without recursion: the tree's depth is the compositor's to choose.
  std::vector<const Json*> pending = {&tree};
  std::size_t visited = 0;
  while (!pending.empty() && visited++ < kMaxNodes) {
    const Json& node = *pending.back();
    pending.pop_back();
    if (!node.is_object()) continue;
    if (const auto focused = node.find("focused");
        focused != node.end() && focused->is_boolean() && focused->get<bool>()) {
      return window_of(node);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      const auto list = node.find(children);
      if (list == node.end() || !list->is_array()) continue;
      for (const Json& child : *list) pending.push_back(&child);
    }
  }
  return std::nullopt;
}

std::optional<std::string> sway_socket() {
  const char* socket = std::getenv("SWAYSOCK");
  if (socket == nullptr || *socket == '\0') return std::nullopt;
  return std::string(socket);
}

std::optional<FrontmostApp> sway_frontmost_app() {
  const auto socket = sway_socket();
  if (!socket) return std::nullopt;
  const auto ipc = SwayIpc::connect(*socket);
  if (!ipc) return std::nullopt;
  const auto payload = ipc->request(SwayMessage::GetTree, "", kRequestLimit);
  if (!payload) return std::nullopt;
  return sway_focused_window_in(*payload);
}

std::optional<FrontmostApp> sway_focused_window_in(std::string_view payload) {
  const Json tree = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded()) return std::nullopt;
  return sway_focused_window(tree);
}

bool sway_event_is_notice(std::uint32_t type, std::string_view payload) {
  const Json body = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) return false;
  if (type == kSwayWindowEvent) return is_window_event_notice(body);
  // Focus moving to another workspace may leave no window focused.
  return type == kSwayWorkspaceEvent && string_member(body, "change") == "focus";
}

namespace {

class SwayWindowChanges final : public WindowChanges {
 public:
  explicit SwayWindowChanges(std::string socket) : socket_(std::move(socket)) {}

  bool wait(std::chrono::milliseconds limit) override {
    const Clock::time_point deadline = Clock::now() + limit;
    if (!ipc_) {
      // Anything may have changed while there was no connection.
      if (Clock::now() >= next_connect_ && connect()) return true;
      next_connect_ = Clock::now() + kReconnectGap;
      wait_for_source(-1, interrupt_, limit);
      return false;
    }
    for (;;) {
      // A limit of 0 still takes what already arrived.
      const auto left =
          std::max(std::chrono::milliseconds(0),
                   std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      if (wait_for_source(ipc_->fd(), interrupt_, left) != WaitEnd::Ready) return false;
      bool notice = false;
      // Every message already here, then the answer.
      do {
        auto event = ipc_->receive(std::chrono::milliseconds(0));
        if (!event) {
          ipc_.reset();
          return true;
        }
        notice = notice || is_notice(*event);
      } while (readable_now());
      if (notice) return true;
    }
  }

  bool live() const override { return ipc_ != nullptr; }

  void interrupt() override { interrupt_.raise(); }

 private:
  bool connect() {
    auto ipc = SwayIpc::connect(socket_);
    if (!ipc) return false;
    const auto answer =
        ipc->request(SwayMessage::Subscribe, R"(["window","workspace"])", kRequestLimit);
    if (!answer) return false;
    const Json result = Json::parse(*answer, nullptr, false);
    const auto success = result.is_object() ? result.find("success") : result.end();
    if (success == result.end() || !success->is_boolean() || !success->get<bool>()) return false;
    ipc_ = std::move(ipc);
    return true;
  }

  bool readable_now() const {
    pollfd fd{ipc_->fd(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  static bool is_notice(const SwayIpc::Reply& event) {
    return sway_event_is_notice(event.type, event.payload);
  }

  std::string socket_;
  std::unique_ptr<SwayIpc> ipc_;
  Clock::time_point next_connect_{};
  WaitInterrupt interrupt_;
};

}  // namespace

std::unique_ptr<WindowChanges> open_sway_window_changes() {
  auto socket = sway_socket();
  if (!socket) return nullptr;
  return std::make_unique<SwayWindowChanges>(std::move(*socket));
}

}  // namespace thumbdeck
