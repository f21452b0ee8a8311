#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace thumbdeck::testing {
namespace {

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  // The address is zero-initialised, so bind takes port 0 and the kernel chooses a port;
  // getsockname then reads the chosen port back.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(wake_) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set under the mutex so that an answer held in changed_.wait sees it. The pipe
    // write then wakes a serve() blocked in poll. Both must come before the join.
    stopping_ = true;
  }
  changed_.notify_all();
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool LoopbackHttpServer::wait_until_held() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Gives up after 10 seconds and returns false if no response was held.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake pipe is checked first, so a connection still pending at shutdown is never answered.
    if (fds[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LoopbackHttpServer::answer(int client) {
  std::string head;
  char buffer[4096];
  // Reads up to the blank line that ends the head, or 64 KiB. Any request body or bytes after the
  // head are ignored.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  HttpRequest request;
  const std::size_t first_space = head.find(' ');
  // Takes the text between the first two spaces: "GET /a.bin HTTP/1.1" gives "/a.bin".
  request.path = head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
  std::size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", line + 2);
    const std::string header = head.substr(line + 2, end - line - 2);
    // Only the exact spellings "Range:" and "range:" match. The value starts two characters after
    // the colon, so "Range: bytes=100-" gives "bytes=100-".
    if (header.rfind("Range:", 0) == 0 || header.rfind("range:", 0) == 0) {
      request.range = header.substr(header.find(':') + 2);
    }
    line = end;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each request is recorded before the handler runs.
    requests_.push_back(request);
  }
  const HttpResponse response = handler_(request);
  std::string out =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
      "\r\nConnection: close\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  if (!send_all(client, out.data(), out.size())) return;
  // With a 1000-byte body, cut_after 400 and hold_after 600, 400 bytes go out and the connection
  // closes. With hold_after 300 and cut_after 1000, 300 bytes go out, then the rest after release.
  const std::size_t stop_at = std::min(response.cut_after, response.hold_after);
  const std::size_t first = std::min(stop_at, response.body.size());
  if (!send_all(client, response.body.data(), first)) return;
  if (first == response.body.size() || response.cut_after <= response.hold_after) return;
  std::unique_lock<std::mutex> lock(mutex_);
  held_ = true;
  changed_.notify_all();
  // released_ is never cleared here, so after one release() every later hold passes straight
  // through.
  changed_.wait(lock, [&] { return released_ || stopping_; });
  held_ = false;
  lock.unlock();
  send_all(client, response.body.data() + first, response.body.size() - first);
}

HttpResponse file_answer(const HttpRequest& request, const std::string& content,
                         bool honour_range) {
  HttpResponse response;
  constexpr std::string_view kPrefix = "bytes=";
  if (honour_range && request.range && request.range->rfind(kPrefix, 0) == 0) {
    const std::size_t from = std::stoull(request.range->substr(kPrefix.size()));
    if (from >= content.size()) {
      response.status = 416;
      response.headers["Content-Range"] = "bytes */" + std::to_string(content.size());
      return response;
    }
    response.status = 206;
    response.headers["Content-Range"] = "bytes " + std::to_string(from) + "-" +
                                        std::to_string(content.size() - 1) + "/" +
                                        std::to_string(content.size());
    response.body = content.substr(from);
    return response;
  }
  // Without a usable range, or when ranges are not honoured, the whole content is sent with the
  // response's default status.
  response.body = content;
  return response;
}

}  // namespace thumbdeck::testing
