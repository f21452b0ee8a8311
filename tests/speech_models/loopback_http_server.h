// A small HTTP/1.1 server on 127.0.0.1 for the download tests: one connection at a time, one
// request per connection, answered by the test's handler. It records every request (path and
// Range header), and an answer can be cut after some body bytes (the connection closes early,
// as a dropped network would) or held after them until the test releases it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace thumbdeck::testing {

struct HttpRequest {
  std::string path;
  std::optional<std::string> range;  // the Range header, as sent
};

struct HttpResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
  std::size_t cut_after = std::string::npos;   // close after this many body bytes
  std::size_t hold_after = std::string::npos;  // wait for release() after this many
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(const std::string& path) const;
  std::vector<HttpRequest> requests() const;
  // Lets a held answer go on (it then fails to write to a client that left, which is fine).
  void release();
  // True once an answer is held.
  bool wait_until_held();

 private:
  void serve();
  void answer(int client);

  Handler handler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HttpRequest> requests_;
  bool released_ = false;
  bool held_ = false;
  bool stopping_ = false;
};

// A file's answer to `request`: the whole of `content`, or with a "bytes=N-" range the rest
// from N as 206 with its Content-Range (unless `honour_range` is false: then always 200).
HttpResponse file_answer(const HttpRequest& request, const std::string& content,
                         bool honour_range = true);

}  // namespace thumbdeck::testing
