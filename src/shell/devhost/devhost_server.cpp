/*
 * Serves the dev host's HTTP connections on one thread. serve() polls a wake-up pipe, the
 * listening socket and every connection. Each round it applies finished command replies, pushes
 * queued events to streams, reads and writes ready sockets, checks deadlines and heartbeats,
 * closes dead connections and accepts new ones last. A connection moves from Head to Body, then to
 * Waiting for a command, to Streaming for events, or back to Head after an answer; a refusal goes
 * through Closing to Lingering. Command replies come from other threads through Completions and
 * are matched to a connection by serial, and both Completions and the event stream wake poll
 * through the pipe.
 */
#include "shell/devhost/devhost_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>
#include <variant>
#include <vector>

#include "common/reply.h"
#include "common/secret.h"
#include "formats/json_input.h"
#include "shell/devhost/request_guard.h"
#include "shell/page_headers.h"
#include "shell/ui_assets.h"

namespace thumbdeck {
namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the rest of the request is read and dropped for a moment, so the client
// sees the answer rather than a reset; then the connection closes whatever is left.
constexpr std::chrono::milliseconds kLingerTime{1000};
// Lingering ends early once this many dropped bytes have arrived, so a client that keeps sending
// ends it before kLingerTime.
constexpr std::size_t kLingerBytes = 256 * 1024;
// Size of the stack buffer each recv fills; on_readable calls recv repeatedly until the socket is
// empty, fails or a size bound is passed.
constexpr std::size_t kReadChunk = 64 * 1024;
// Connections taken from the listening socket in one round, so a flood of connects never keeps
// the thread from the connections it already has.
constexpr int kAcceptsPerRound = 64;
// How long the listening socket rests when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Covers only the statuses this file sends; any other status gets the phrase "Error", which still
// forms a valid status line.
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Error";
  }
}

// Body of every refusal, such as {"ok":false,"error":"method not allowed"}.
std::string error_body(const std::string& why) {
  return to_json_text(Json{{"ok", false}, {"error", why}});
}

// HTTP/1.0 requests are always closed after their answer. For 1.1 the Connection field is
// lowercased and searched for "close", so "Keep-Alive, Close" also ends the connection.
bool wants_close(const RequestHead& head) {
  if (head.http10) return true;
  std::string connection = head.field("connection");
  for (char& ch : connection) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return connection.find("close") != std::string::npos;
}

}  // namespace

// Per-socket state, owned by connections_ and keyed by fd. serial is unique per accept even when
// the kernel reuses an fd, so command replies are matched by serial rather than fd.
struct DevHost::Connection {
  // Head and Body read a request. Waiting holds a command in flight, and Streaming is an event
  // stream. Closing writes a final answer, and Lingering drops input after the write side is shut.
  enum class State { Head, Body, Waiting, Streaming, Closing, Lingering };
  int fd = -1;
  // Increases with each accept; drop_oldest_unauthorized closes the lowest one among those without
  // the token.
  std::uint64_t serial = 0;
  State state = State::Head;
  // Unparsed bytes: the current head or body, possibly followed by the start of a next request.
  std::string in;
  std::string out;
  RequestHead head;
  // Body bytes the head announced; on_request takes exactly this many from `in`, and zero is
  // allowed.
  std::size_t body_wanted = 0;
  // Set by the first byte of a head. Until then, a passed deadline closes the connection quietly
  // instead of answering 408.
  bool request_started = false;
  // A request head on this connection carried the token.
  bool authorized = false;
  bool keep_alive = true;
  // Connections are marked here rather than closed at once, so no pass in serve() erases a
  // Connection it still holds; serve() closes them all after its passes.
  bool dead = false;
  // Its meaning follows the state: end of head, end of body, idle wait, final write or linger.
  // Waiting sets it to the maximum time point.
  Clock::time_point deadline;
  // Used only in Streaming, in place of the deadline.
  Clock::time_point next_heartbeat;
  // Bytes discarded while Lingering.
  std::size_t lingered = 0;
  // EventStream subscription, nonzero only after start_stream; close_connection unsubscribes it.
  int stream_id = 0;
};

// Command replies, handed from whichever thread finishes a command to the serving thread.
struct DevHost::Completions {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> done;
  // Each pending command callback holds Completions by shared_ptr, so it can outlive the DevHost.
  // The destructor sets this to -1 under the mutex, so a late post writes to no pipe.
  int wake_fd = -1;

  // Called from any thread. The write result is ignored: on a full nonblocking pipe the bytes
  // already waiting still wake poll.
  void post(std::uint64_t serial, std::string text) {
    std::lock_guard lock(mutex);
    done.emplace_back(serial, std::move(text));
    if (wake_fd >= 0) (void)::write(wake_fd, "c", 1);
  }
};

// The wake pipe is nonblocking on both ends, so serve() can drain it and writers never block. If
// pipe2 fails both ends stay -1 and bind() reports the error.
DevHost::DevHost(AppHost& app, EventStream& events, std::string token,
                 VirtualGamepad* virtual_controller, DevHostLimits limits)
    : app_(app),
      events_(events),
      token_(std::move(token)),
      virtual_controller_(virtual_controller),
      limits_(limits),
      completions_(std::make_shared<Completions>()) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
  completions_->wake_fd = wake_write_;
  // The event stream calls this after each emit that has subscribers, so events reach streams
  // before poll's one-second timeout.
  events_.set_waker([this] { wake(); });
}

// The waker is cleared and the Completions pipe end dropped first, so no other thread writes to a
// pipe being closed. Connections are closed before the pipe, and each one unsubscribes its stream.
DevHost::~DevHost() {
  events_.set_waker(nullptr);
  {
    std::lock_guard lock(completions_->mutex);
    completions_->wake_fd = -1;
  }
  while (!connections_.empty()) close_connection(connections_.begin()->first);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

// One byte is enough, since serve() drains every pending byte at once.
void DevHost::wake() {
  if (wake_write_ >= 0) (void)::write(wake_write_, "w", 1);
}

// on_request puts this policy in place of the built-in Content-Security-Policy value on each page
// file it serves.
void DevHost::use_ai_provider_origin(const std::string& origin) {
  content_security_policy_ = page_content_security_policy(origin);
}

// Listens on loopback only. With port 0 the kernel picks a free port, and getsockname reads it
// back into port_, which the Host and Origin checks use afterwards.
Result<int> DevHost::bind(int port) {
  const auto failed = [&] {
    return make_error("could not listen on 127.0.0.1:" + std::to_string(port));
  };
  // Checked first: stop(), completions and events all rely on the pipe to interrupt poll.
  if (wake_read_ < 0) return make_error("could not create the dev host's wake-up pipe");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return failed();
  const int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    return failed();
  }
  socklen_t length = sizeof address;
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return failed();
  port_ = ntohs(address.sin_port);
  return port_;
}

// May be called from any thread. The flag is atomic and the pipe byte interrupts a poll in
// progress, so serve() sees the flag at the top of its next loop.
void DevHost::stop() {
  stopping_.store(true);
  wake();
}

void DevHost::serve() {
  std::vector<pollfd> polled;
  while (!stopping_.load()) {
    const Clock::time_point now = Clock::now();
    // poll waits at most one second, or less when an accept pause, a deadline or a heartbeat comes
    // first.
    Clock::time_point wake_at = now + std::chrono::seconds(1);
    polled.clear();
    // Slots 0 and 1 are always the pipe and the listening socket, and connections start at index
    // 2, which the result loop relies on.
    polled.push_back({wake_read_, POLLIN, 0});
    const bool accepting = now >= accept_paused_until_;
    if (!accepting) wake_at = std::min(wake_at, accept_paused_until_);
    // While paused, the listening socket stays in the set with no events, so the index layout
    // holds.
    polled.push_back({listen_fd_, static_cast<short>(accepting ? POLLIN : 0), 0});
    for (auto& [fd, c] : connections_) {
      short events = 0;
      // Waiting and Closing watch only for the peer hanging up, so bytes of a next request stay in
      // the socket until the answer is done. Streaming also reads, and any input there ends it.
      switch (c->state) {
        case Connection::State::Head:
        case Connection::State::Body:
        case Connection::State::Lingering:
          events = POLLIN;
          break;
        case Connection::State::Streaming:
          events = POLLIN | POLLRDHUP;
          break;
        case Connection::State::Waiting:
        case Connection::State::Closing:
          events = POLLRDHUP;
          break;
      }
      // Write readiness is requested only with bytes pending, so poll does not return at once for
      // always-writable sockets.
      if (!c->out.empty()) events |= POLLOUT;
      polled.push_back({fd, events, 0});
      // A Waiting deadline is the maximum time point, so it never shortens the wait.
      wake_at = std::min(
          wake_at, c->state == Connection::State::Streaming ? c->next_heartbeat : c->deadline);
    }
    // A deadline already passed gives a negative wait, which is clamped to 0 so poll returns at
    // once.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - now).count();
    const int ready =
        ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(0, wait)));
    // EINTR just runs the loop again; any other poll failure ends serving.
    if (ready < 0 && errno != EINTR) {
      std::cerr << "dev host: poll failed: " << std::strerror(errno) << std::endl;
      return;
    }
    if (polled[0].revents & POLLIN) {
      char drain[256];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
    // Replies and events are applied every round, whether or not the pipe fired, before the socket
    // results are looked at.
    apply_completions();
    flush_events();
    for (std::size_t i = 2; i < polled.size(); ++i) {
      const auto it = connections_.find(polled[i].fd);
      if (it == connections_.end() || polled[i].revents == 0) continue;
      Connection& c = *it->second;
      const short revents = polled[i].revents;
      // An error or full hangup ends the connection without reading, even if data was also
      // reported.
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        c.dead = true;
        continue;
      }
      // A stream takes no requests, and a client that hangs up while its command runs or its
      // answer is written is gone: both end at once.
      if ((c.state == Connection::State::Streaming && (revents & (POLLIN | POLLRDHUP))) ||
          ((c.state == Connection::State::Waiting || c.state == Connection::State::Closing) &&
           (revents & POLLRDHUP))) {
        c.dead = true;
        continue;
      }
      // Reading may queue an answer, so write readiness from the same poll is used right after
      // unless the connection died.
      if (revents & POLLIN) on_readable(c);
      if (!c.dead && (revents & POLLOUT)) write_out(c);
    }
    // A fresh time is taken because the reading and writing above may have taken a while.
    const Clock::time_point after = Clock::now();
    for (auto& [fd, c] : connections_) {
      if (c->dead) continue;
      // Streams have no deadline. They last until the client goes or falls too far behind, and
      // each heartbeat period they get a comment line that event-stream clients ignore.
      if (c->state == Connection::State::Streaming) {
        if (after >= c->next_heartbeat) {
          c->out += ": keep-alive\n\n";
          c->next_heartbeat = after + limits_.heartbeat;
          write_out(*c);
        }
        continue;
      }
      if (after < c->deadline) continue;
      // No request byte since the last answer: the connection is closed quietly rather than
      // answered with 408.
      if (c->state == Connection::State::Head && !c->request_started) {
        c->dead = true;  // idle keep-alive connection
      } else if (c->state == Connection::State::Head || c->state == Connection::State::Body) {
        // refuse moves to Closing with a new deadline, so the 408 gets its own window to be
        // written.
        refuse(*c, 408, "the request did not arrive in time");
      } else if (c->state != Connection::State::Waiting) {
        c->dead = true;  // an answer nobody reads, or the end of lingering
      }
    }
    // Closing happens only here, after every pass, so no reference taken above outlives its
    // Connection.
    std::vector<int> dead;
    for (const auto& [fd, c] : connections_) {
      if (c->dead) dead.push_back(fd);
    }
    for (const int fd : dead) close_connection(fd);
    // New connections last: a descriptor closed above may come back from accept(2) at once,
    // and must not meet the poll results of the connection that had it.
    if (polled[1].revents & POLLIN) accept_all();
  }
}

// Each new socket starts in Head with a deadline capped at unauthorized_deadline, since no token
// has been seen on it.
void DevHost::accept_all() {
  for (int round = 0; round < kAcceptsPerRound; ++round) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // A connect reset before it was taken uses up one round, not the whole call.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors or memory: make room, or let the socket rest a moment.
      if (drop_oldest_unauthorized()) continue;
      accept_paused_until_ = Clock::now() + kAcceptPause;
      return;
    }
    // At the limit a new connection takes the place of the oldest one without the token. When
    // every open one has shown it, the new socket is closed.
    if (connections_.size() >= limits_.max_connections && !drop_oldest_unauthorized()) {
      ::close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->serial = next_serial_++;
    c->deadline = deadline_after(*c, limits_.head_deadline);
    connections_[fd] = std::move(c);
  }
}

// Scans all connections for the lowest serial among those not authorized, and returns false when
// each one has shown the token.
bool DevHost::drop_oldest_unauthorized() {
  const Connection* oldest = nullptr;
  for (const auto& [fd, c] : connections_) {
    if (!c->authorized && (oldest == nullptr || c->serial < oldest->serial)) oldest = c.get();
  }
  if (oldest == nullptr) return false;
  close_connection(oldest->fd);
  return true;
}

// Authorized connections get the full allowance; others get at most unauthorized_deadline. With
// the default limits, head_deadline 10000 ms becomes 2000 ms.
Clock::time_point DevHost::deadline_after(const Connection& c,
                                          std::chrono::milliseconds allowed) const {
  return Clock::now() + (c.authorized ? allowed : std::min(allowed, limits_.unauthorized_deadline));
}

// Ignores an fd it does not hold. Unsubscribing drops the stream's queue, so later emits no longer
// fill it.
void DevHost::close_connection(int fd) {
  const auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  if (it->second->stream_id != 0) events_.unsubscribe(it->second->stream_id);
  ::close(fd);
  connections_.erase(it);
}

void DevHost::on_readable(Connection& c) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    // End of file from the peer ends the connection at once, even with a request half read.
    if (n == 0) {
      c.dead = true;
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
      break;
    }
    // While Lingering, bytes are counted and discarded, never parsed.
    if (c.state == Connection::State::Lingering) {
      c.lingered += static_cast<std::size_t>(n);
      if (c.lingered >= kLingerBytes) {
        c.dead = true;
        return;
      }
      continue;
    }
    c.in.append(buffer, static_cast<std::size_t>(n));
    // Never hold more than one request's worth: a head, or the body it announced.
    const std::size_t bound =
        c.state == Connection::State::Body ? c.body_wanted : kMaxRequestHeadBytes;
    if (c.in.size() > bound) break;
  }
  // Requests are handled one at a time; bytes of a next request wait in the buffer.
  while (!c.dead && (c.state == Connection::State::Head || c.state == Connection::State::Body)) {
    if (c.state == Connection::State::Head) {
      if (c.in.empty()) return;
      if (!c.request_started) {
        c.request_started = true;
        // Without the token the clock keeps running from the accept or the last answer.
        c.deadline = c.authorized ? Clock::now() + limits_.head_deadline
                                  : std::min(c.deadline, deadline_after(c, limits_.head_deadline));
      }
      const auto end = find_head_end(c.in);
      // A head whose end lies beyond the cap is refused even though it is complete. Without an
      // end, only a buffer already over the cap is refused; otherwise more bytes are awaited.
      if (!end || *end > kMaxRequestHeadBytes) {
        if (c.in.size() > kMaxRequestHeadBytes || (end && *end > kMaxRequestHeadBytes)) {
          refuse(
              c, 431,
              "the request head is larger than " + std::to_string(kMaxRequestHeadBytes) + " bytes");
        }
        return;
      }
      auto parsed = parse_request_head(std::string_view(c.in).substr(0, *end - 4));
      c.in.erase(0, *end);
      if (auto* problem = std::get_if<HeadProblem>(&parsed)) {
        refuse(c, problem->status, problem->message);
        return;
      }
      // on_head either refuses or leaves the connection in Body, so the loop next waits for
      // body_wanted bytes, which may be zero.
      on_head(c, std::move(std::get<RequestHead>(parsed)));
      continue;
    }
    if (c.in.size() < c.body_wanted) return;
    on_request(c);
  }
}

// Checks run on the head alone in a fixed order: Host and Origin, then method, then token, then
// length. The first failure refuses and closes, so a body after a refused head is never read as a
// request.
void DevHost::on_head(Connection& c, RequestHead head) {
  c.head = std::move(head);
  c.keep_alive = !wants_close(c.head);
  // Every request: loopback Host and Origin only, before anything else is looked at.
  if (!is_loopback_host(c.head.field("host"), port_) ||
      !is_loopback_origin(c.head.field("origin"), port_)) {
    return refuse(c, 403, "forbidden: not a loopback request");
  }
  const std::string& method = c.head.method;
  const std::string& path = c.head.path;
  const bool post = method == "POST";
  const bool commands = path == "/invoke" || path == "/platform" || path == "/virtual-controller";
  // /invoke and /virtual-controller need POST, and every other path needs GET. For example, POST /
  // and GET /invoke both get 405.
  if ((path == "/invoke" || path == "/virtual-controller") != post || (!post && method != "GET")) {
    return refuse(c, 405, "method not allowed");
  }
  // The token, still before any body is read.
  if (commands) {
    // /platform is among the token paths even though it takes GET.
    const auto token = bearer_token(c.head.field("authorization"));
    if (!token || !secret_matches(*token, token_)) {
      return refuse(c, 403, "forbidden: missing or wrong token");
    }
    c.authorized = true;
  } else if (path == "/events") {
    if (!secret_matches(query_value(c.head.query, "token"), token_)) {
      return refuse(c, 403, "forbidden: missing or wrong token");
    }
    // Page files leave authorized as it was, so a connection keeps the token status of an earlier
    // request.
    c.authorized = true;
  }
  auto length = body_length(c.head);
  if (auto* problem = std::get_if<HeadProblem>(&length)) {
    return refuse(c, problem->status, problem->message);
  }
  c.body_wanted = std::get<std::size_t>(length);
  c.state = Connection::State::Body;
  // Unauthorized connections keep their earlier deadline, which bytes arriving do not extend.
  if (c.authorized) c.deadline = Clock::now() + limits_.body_deadline;
}

void DevHost::on_request(Connection& c) {
  std::string body = c.in.substr(0, c.body_wanted);
  c.in.erase(0, c.body_wanted);
  c.body_wanted = 0;
  const std::string& path = c.head.path;
  if (path == "/invoke") {
    auto parsed = parse_outside_json(body);
    body.clear();
    if (!parsed) {
      return refuse(c, 400, "expected {\"cmd\": NAME, \"args\": {...}}: " + parsed.error());
    }
    Json& request = *parsed;
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      return refuse(c, 400, "expected {\"cmd\": NAME, \"args\": {...}}");
    }
    // A missing args becomes an empty object, and args of any JSON type is passed on as it is.
    Json args = request.contains("args") ? std::move(request["args"]) : Json::object();
    // Waiting has no deadline. It ends with the reply, matched by serial in apply_completions, or
    // with the client hanging up.
    c.state = Connection::State::Waiting;
    c.deadline = Clock::time_point::max();
    // The callback captures the shared Completions and the serial, not the connection, so it may
    // run on any thread after the connection is gone. A reply whose serial has no Waiting
    // connection is dropped.
    std::shared_ptr<Completions> completions = completions_;
    const std::uint64_t serial = c.serial;
    app_.invoke(request["cmd"].get<std::string>(), args, [completions, serial](Reply reply) {
      completions->post(serial, reply_record(reply));
    });
    return;
  }
  if (path == "/platform") {
    return respond(c, 200, "application/json",
                   to_json_text(Json{{"platform", app_.platform_name()}}), false);
  }
  if (path == "/virtual-controller") {
    if (virtual_controller_ == nullptr) {
      return refuse(c, 404, "the virtual controller is off (set THUMBDECK_VIRTUAL_CONTROLLER=1)");
    }
    auto parsed = parse_outside_json(body);
    if (!parsed) return refuse(c, 400, "expected a JSON object: " + parsed.error());
    // The controller's own error text becomes the 400 message.
    if (auto applied = virtual_controller_->apply(*parsed); !applied)
      return refuse(c, 400, applied.error());
    return respond(c, 200, "application/json", "{\"ok\":true}", false);
  }
  if (path == "/events") return start_stream(c);
  // The built page.
  std::string headers;
  // Only page files get the security headers, with the stored policy in place of the built-in
  // Content-Security-Policy value.
  for (const HeaderField& field : kPageSecurityHeaders) {
    const bool policy = std::string_view(field.name) == "Content-Security-Policy";
    headers += std::string(field.name) + ": " +
               (policy ? content_security_policy_ : std::string(field.value)) + "\r\n";
  }
  // "/" serves /index.html, and other paths are looked up as they are. A miss is a 404 that keeps
  // the connection open.
  const std::string asset_path = path == "/" ? "/index.html" : path;
  const auto asset = find_ui_asset(asset_path);
  if (!asset) return respond(c, 404, "text/plain", "not found", false, headers);
  respond(c, 200, std::string(asset->mime_type), std::string(asset->bytes), false, headers);
}

// Builds the whole answer into `out` with a Content-Length and sets the next state, then tries to
// write at once. Whatever the socket does not take waits for POLLOUT.
void DevHost::respond(Connection& c, int status, const std::string& content_type, std::string body,
                      bool close, const std::string& extra_headers) {
  close = close || !c.keep_alive;
  c.out += "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  c.out += "Content-Type: " + content_type + "\r\n";
  c.out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  c.out += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  c.out += extra_headers;
  c.out += "\r\n";
  c.out += body;
  // On close, unread input is discarded, so it is never parsed as a request.
  if (close) {
    c.state = Connection::State::Closing;
    c.in.clear();
    c.deadline = deadline_after(c, limits_.body_deadline);
  } else {
    c.state = Connection::State::Head;
    c.request_started = false;
    // Without the token: time to write the answer, then the short wait from its end
    // (write_out).
    c.deadline = Clock::now() + (c.authorized ? limits_.idle_deadline : limits_.body_deadline);
  }
  write_out(c);
}

// Every refusal closes its connection, whatever keep-alive the client asked for.
void DevHost::refuse(Connection& c, int status, const std::string& why) {
  respond(c, status, "application/json", error_body(why), /*close=*/true);
}

// The first stream to subscribe while none is open inherits the events kept in the meantime, and
// flush_events writes them right after this head.
void DevHost::start_stream(Connection& c) {
  c.state = Connection::State::Streaming;
  c.stream_id = events_.subscribe();
  c.next_heartbeat = Clock::now() + limits_.heartbeat;
  // Delimited by the end of the connection: no length, no chunks.
  c.out +=
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n\r\n";
  flush_events();
}

// Moves each stream's queued events into its output as frames. A stream whose unsent output passes
// max_stream_backlog is marked dead instead of growing.
void DevHost::flush_events() {
  for (auto& [fd, c] : connections_) {
    if (c->state != Connection::State::Streaming || c->dead) continue;
    for (const auto& [event, payload] : events_.take(c->stream_id))
      c->out += sse_frame(event, payload);
    if (c->out.size() > limits_.max_stream_backlog) {
      c->dead = true;  // a client this far behind is not reading
      continue;
    }
    if (!c->out.empty()) write_out(*c);
  }
}

// The list is swapped out under the lock and the replies applied without it, so command threads
// posting meanwhile never wait on socket work.
void DevHost::apply_completions() {
  std::vector<std::pair<std::uint64_t, std::string>> done;
  {
    std::lock_guard lock(completions_->mutex);
    done.swap(completions_->done);
  }
  for (auto& [serial, text] : done) {
    for (auto& [fd, c] : connections_) {
      // A reply for a connection that is gone, dead or no longer Waiting is dropped.
      if (c->serial != serial || c->state != Connection::State::Waiting || c->dead) continue;
      respond(*c, 200, "application/json", std::move(text), false);
      // Bytes of a next request that came while the command ran.
      if (!c->dead && c->state == Connection::State::Head && !c->in.empty()) on_readable(*c);
      break;
    }
  }
}

// Sends until `out` is empty or the socket would block; a partial send erases only the bytes
// taken.
void DevHost::write_out(Connection& c) {
  const bool answering = !c.out.empty();
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
      return;
    }
    c.out.erase(0, static_cast<std::size_t>(n));
  }
  // Reached only when the whole answer is out. For a connection without the token, the idle wait
  // restarts from here, capped at unauthorized_deadline.
  if (answering && c.state == Connection::State::Head && !c.request_started && !c.authorized) {
    c.deadline = deadline_after(c, limits_.idle_deadline);
  }
  // Also reached only after the final answer is fully sent.
  if (c.state == Connection::State::Closing) {
    // Answer sent: stop writing, drop what the client still sends for a moment, then close.
    ::shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::Lingering;
    c.deadline = Clock::now() + kLingerTime;
  }
}

}  // namespace thumbdeck
