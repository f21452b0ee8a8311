// The dev host's HTTP face: the built page at "/", commands at POST /invoke, events at
// GET /events (server-sent), the platform name at GET /platform, and the virtual controller
// at POST /virtual-controller. Loopback and token only.
//
// One thread serves every connection with poll(2): a waiting command, an open event stream or
// an idle connection holds no thread. Host and Origin, then the token, are checked on the
// request head before any body is read; heads and bodies have size caps and deadlines; every
// refusal closes its connection, so an unread body is never taken for a next request.
//
// Any local user can connect to the port, so connections that have not shown the token get
// little: a short deadline that bytes arriving do not extend, and at the connection limit the
// oldest of them is closed to make room for a new one. The listening socket is always watched,
// so the client holding the token can always get in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_host.h"
#include "platform/virtual_gamepad.h"
#include "shell/devhost/event_stream.h"
#include "shell/devhost/http_request.h"
#include "shell/page_headers.h"

namespace thumbdeck {

struct DevHostLimits {
  // From a connection's first byte of a request to the end of its head, and of its body.
  std::chrono::milliseconds head_deadline{10000};
  std::chrono::milliseconds body_deadline{30000};
  // A kept-alive connection with no request in flight is closed after this.
  std::chrono::milliseconds idle_deadline{60000};
  // A connection that has not sent a request head with the token (a page file needs none) is
  // closed this long after it was accepted or last answered, whatever it sends meanwhile.
  std::chrono::milliseconds unauthorized_deadline{2000};
  // A comment line on every event stream this often, so proxies and clients see it alive.
  std::chrono::milliseconds heartbeat{15000};
  // Open connections at once. A connection accepted beyond this closes the oldest one that has
  // not shown the token, or itself when every open one has.
  std::size_t max_connections = 256;
  // Bytes waiting to be written to one event stream before the client counts as gone.
  std::size_t max_stream_backlog = 4 * 1024 * 1024;
};

class DevHost {
 public:
  DevHost(AppHost& app, EventStream& events, std::string token, VirtualGamepad* virtual_controller,
          DevHostLimits limits = {});
  ~DevHost();
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;

  // Names `origin` instead of the language model's API as the one outside origin in the
  // page's security policy (a development provider, such as a loopback fake in tests). The
  // caller checks that it is a plain origin. Call before serve().
  void use_ai_provider_origin(const std::string& origin);

  // Binds 127.0.0.1:port (0 = any free port) and returns the bound port.
  Result<int> bind(int port);
  // Serves until stop(); call after bind().
  void serve();
  // Any thread.
  void stop();

  struct Connection;
  struct Completions;

 private:
  void accept_all();
  void on_readable(Connection& c);
  void on_head(Connection& c, RequestHead head);
  void on_request(Connection& c);
  void respond(Connection& c, int status, const std::string& content_type, std::string body,
               bool close, const std::string& extra_headers = {});
  void refuse(Connection& c, int status, const std::string& why);
  void start_stream(Connection& c);
  void flush_events();
  void apply_completions();
  void write_out(Connection& c);
  void close_connection(int fd);
  bool drop_oldest_unauthorized();
  std::chrono::steady_clock::time_point deadline_after(const Connection& c,
                                                       std::chrono::milliseconds allowed) const;
  void wake();

  AppHost& app_;
  EventStream& events_;
  std::string token_;
  VirtualGamepad* virtual_controller_;
  DevHostLimits limits_;
  std::string content_security_policy_ = kPageContentSecurityPolicy;
  int port_ = 0;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::shared_ptr<Completions> completions_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  std::uint64_t next_serial_ = 1;
  // Set when accept(2) ran out of descriptors with nothing to close: the listening socket
  // rests until then rather than waking poll(2) at once again.
  std::chrono::steady_clock::time_point accept_paused_until_{};
  std::atomic<bool> stopping_{false};
};

}  // namespace thumbdeck
