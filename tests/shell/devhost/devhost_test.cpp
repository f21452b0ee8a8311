// The dev host program over loopback HTTP: commands, the token, foreign origins, and the
// virtual controller visible in the controller state.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "security_rules.h"
#include "support/temp_dir.h"

extern char** environ;

namespace thumbdeck {
namespace {

class DevHostProcess {
 public:
  explicit DevHostProcess(const std::string& home) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"HOME=" + home,
                                    "THUMBDECK_DEVHOST_PORT=0",
                                    "THUMBDECK_DEVHOST_TOKEN=test-token",
                                    "THUMBDECK_VIRTUAL_CONTROLLER=1",
                                    "SDL_VIDEODRIVER=dummy",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {DEVHOST_BIN, nullptr};
    posix_spawn(&pid_, DEVHOST_BIN, &actions, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    pollfd pfd{out[0], POLLIN, 0};
    char c = 0;
    while (output.find("#token=test-token\n") == std::string::npos && poll(&pfd, 1, 10000) > 0 &&
           read(out[0], &c, 1) == 1) {
      output += c;
    }
    out_fd_ = out[0];
    const auto at = output.find("devhost listening on http://127.0.0.1:");
    if (at != std::string::npos) port_ = std::stoi(output.substr(at + 38));
  }
  ~DevHostProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
};

class DevHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(host_.port(), 0) << "the dev host did not start"; }

  httplib::Result post(const std::string& path, const Json& body, const std::string& token,
                       const std::string& origin = "") {
    httplib::Client client("127.0.0.1", host_.port());
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!origin.empty()) headers.emplace("Origin", origin);
    return client.Post(path, headers, body.dump(), "application/json");
  }
  Json invoke(const std::string& cmd, const Json& args = Json::object()) {
    auto res = post("/invoke", {{"cmd", cmd}, {"args", args}}, "test-token");
    return res ? Json::parse(res->body) : Json();
  }
  // The controller state once `ready` holds for it (the engine publishes every 8 ms), or the
  // last one seen after a second.
  template <class Ready>
  Json state_when(Ready ready) {
    Json state = Json::object();
    for (int i = 0; i < 100; ++i) {
      state = invoke("get_controller_state")["value"];
      if (ready(state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state;
  }

  testing::TempDir home_;
  DevHostProcess host_{home_.path().string()};
};

TEST_F(DevHost, InvokeAnswersWithTheReplyRecord) {
  EXPECT_EQ(invoke("get_controller_state")["ok"], true);
  const Json state = state_when([](const Json& s) { return s.value("connected", false); });
  EXPECT_EQ(state["name"], "Thumbdeck Virtual Controller");
  EXPECT_EQ(invoke("no_such_command"),
            (Json{{"ok", false}, {"error", "command no_such_command not found"}}));
}

TEST_F(DevHost, RefusesWithoutTokenOrFromAForeignOrigin) {
  const Json body = {{"cmd", "get_controller_state"}};
  EXPECT_EQ(post("/invoke", body, "")->status, 403);
  EXPECT_EQ(post("/invoke", body, "wrong-token")->status, 403);
  EXPECT_EQ(post("/invoke", body, "test-token", "http://example.com")->status, 403);
  EXPECT_EQ(post("/invoke", body, "test-token", "http://127.0.0.1:1")->status, 403);
  EXPECT_EQ(post("/invoke", body, "test-token", "http://127.0.0.1:" + std::to_string(host_.port()))
                ->status,
            200);

  httplib::Client rebinding("127.0.0.1", host_.port());
  auto res = rebinding.Post(
      "/invoke", {{"Authorization", "Bearer test-token"}, {"Host", "attacker.example:80"}},
      body.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);

  httplib::Client events("127.0.0.1", host_.port());
  EXPECT_EQ(events.Get("/events?token=nope")->status, 403);
}

// The shells' common security table, against the dev host.
TEST_F(DevHost, KeepsThePageSecurityRules) {
  httplib::Client client("127.0.0.1", host_.port());
  for (const char* path : {"/", "/index.html", "/missing.js"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    for (const auto& header : testing::expected_page_headers()) {
      EXPECT_EQ(res->get_header_value(header.name), header.value) << path << " " << header.name;
    }
  }
  const Json body = {{"cmd", "get_controller_state"}};
  for (const std::string& secret : testing::refused_secrets("test-token")) {
    auto res = post("/invoke", body, secret);
    ASSERT_TRUE(res) << secret;
    EXPECT_EQ(res->status, 403) << secret;
    EXPECT_EQ(client.Get("/events?token=" + secret)->status, 403) << secret;
  }
  for (const std::string& origin : testing::foreign_origins(host_.port())) {
    EXPECT_EQ(post("/invoke", body, "test-token", origin)->status, 403) << origin;
  }
  for (const std::string& host : testing::foreign_hosts(host_.port())) {
    auto res = client.Post("/invoke", {{"Authorization", "Bearer test-token"}, {"Host", host}},
                           body.dump(), "application/json");
    ASSERT_TRUE(res) << host;
    EXPECT_EQ(res->status, 403) << host;
  }
}

TEST_F(DevHost, VirtualControllerPressShowsInControllerState) {
  auto set =
      post("/virtual-controller",
           {{"buttons", {{"south", true}}}, {"axes", {{"right_trigger", 0.8}}}}, "test-token");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200) << set->body;
  Json state = state_when([](const Json& s) { return s["buttons"].value("south", false); });
  EXPECT_EQ(state["buttons"]["south"], true);
  EXPECT_NEAR(state["axes"]["right_trigger"].get<double>(), 0.8, 1e-3);

  ASSERT_EQ(post("/virtual-controller", {{"connected", false}}, "test-token")->status, 200);
  state = state_when([](const Json& s) { return !s.value("connected", true); });
  EXPECT_EQ(state["connected"], false);
  EXPECT_EQ(post("/virtual-controller", {{"buttons", {{"bogus", true}}}}, "test-token")->status,
            400);
}

TEST_F(DevHost, StoreChangesReachTheEventStream) {
  const int rid =
      invoke("plugin:store|load", {{"path", "thumbdeck-settings.json"}})["value"].get<int>();
  ASSERT_EQ(invoke("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", 42}})["ok"], true);
  // Emitted before anyone listened: kept for the first stream.
  httplib::Client client("127.0.0.1", host_.port());
  // Other events (the engine's "controller:changed") may come first.
  std::string received;
  const auto store_event = [&] { return received.find("event: store://change"); };
  client.Get("/events?token=test-token", [&](const char* data, size_t n) {
    received.append(data, n);
    return store_event() == std::string::npos ||
           received.find("\n\n", store_event()) == std::string::npos;
  });
  ASSERT_NE(store_event(), std::string::npos) << received;
  const std::string event = received.substr(store_event());
  EXPECT_EQ(event.substr(0, event.find("\n\n") + 2),
            "event: store://change\ndata: {\"resourceId\":" + std::to_string(rid) +
                ",\"key\":\"k\",\"exists\":true,\"value\":42}\n\n");
}

// A raw connection, for requests no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }
  // False once the server stopped taking bytes (closed or reset the connection).
  bool send_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything until the server closes (or five seconds pass).
  std::string read_to_end() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = n == 0 || errno == ECONNRESET;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the last read_to_end ended because the server closed the connection.
  bool closed() const { return closed_; }
  // Whether something (bytes or the end) is waiting to be read.
  bool readable() const {
    pollfd pfd{fd_, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST_F(DevHost, DeepArgumentsAreRefusedAndTheHostLives) {
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  httplib::Client client("127.0.0.1", host_.port());
  auto res =
      client.Post("/invoke", {{"Authorization", "Bearer test-token"}},
                  "{\"cmd\":\"get_controller_state\",\"args\":" + deep + "}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("nesting deeper than 512 levels"), std::string::npos) << res->body;
  EXPECT_EQ(invoke("get_controller_state")["ok"], true);
}

// Open event streams, idle connections and a client sending its head slowly hold no thread:
// a command still answers at once.
TEST_F(DevHost, StreamsAndIdleConnectionsDoNotHoldUpCommands) {
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(std::make_unique<RawConnection>(host_.port()));
    ASSERT_TRUE(held.back()->send_all("GET /events?token=test-token HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(host_.port()) + "\r\n\r\n"));
  }
  for (int i = 0; i < 100; ++i) held.push_back(std::make_unique<RawConnection>(host_.port()));
  held.push_back(std::make_unique<RawConnection>(host_.port()));
  ASSERT_TRUE(held.back()->send_all("GET / HTTP/1.1\r\nHo"));

  httplib::Client client("127.0.0.1", host_.port());
  client.set_read_timeout(3, 0);
  const auto started = std::chrono::steady_clock::now();
  auto res = client.Post("/invoke", {{"Authorization", "Bearer test-token"}},
                         R"({"cmd":"get_engine_state"})", "application/json");
  ASSERT_TRUE(res) << "no answer while streams and idle connections are open";
  EXPECT_EQ(res->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  // Streams that end are noticed: new ones keep working after many came and went.
  held.clear();
  for (int i = 0; i < 40; ++i) {
    RawConnection stream(host_.port());
    ASSERT_TRUE(stream.send_all("GET /events?token=test-token HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(host_.port()) + "\r\n\r\n"));
  }
  EXPECT_EQ(invoke("get_engine_state")["ok"], true);
}

// Other local users can connect to the port: however many idle connections they hold, requests
// with the token get in and are answered.
TEST_F(DevHost, IdleConnectionsWithoutTheTokenNeverLockTheClientOut) {
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<RawConnection>(host_.port()));
    if (i % 3 == 0) held.back()->send_all("GET / HTTP/1.1\r\nHo");
  }
  for (int i = 0; i < 6; ++i) {
    httplib::Client client("127.0.0.1", host_.port());
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    auto res = client.Post("/invoke", {{"Authorization", "Bearer test-token"}},
                           R"({"cmd":"get_engine_state"})", "application/json");
    ASSERT_TRUE(res) << "request " << i << " got no answer: " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << "request " << i;
    // More arrive meanwhile.
    for (int j = 0; j < 50; ++j) held.push_back(std::make_unique<RawConnection>(host_.port()));
  }
}

// Without the token a connection gets a short while, which bytes trickling in do not extend:
// silent or sending a head that never ends, it is closed. A connection that showed the token
// is kept alive as long as before.
TEST_F(DevHost, ConnectionsWithoutTheTokenAreClosedSoon) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(host_.port()) + "\r\n";
  RawConnection silent(host_.port());
  RawConnection trickling(host_.port());
  RawConnection authorized(host_.port());
  ASSERT_TRUE(authorized.send_all("POST /invoke HTTP/1.1\r\n" + host +
                                  "Authorization: Bearer test-token\r\nContent-Length: 26\r\n\r\n"
                                  R"({"cmd":"get_engine_state"})"));
  ASSERT_TRUE(trickling.send_all("GET / HTTP/1.1\r\n"));
  const auto started = std::chrono::steady_clock::now();
  // Generous: the dev host allows about two seconds; it used to allow ten for a head.
  while (!trickling.readable() &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(8)) {
    trickling.send_all("X-Slow: y\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(trickling.readable()) << "a head trickling in kept its connection for 8 s";
  EXPECT_TRUE(silent.readable()) << "a silent connection is still open";
  const std::string refused = trickling.read_to_end();
  EXPECT_EQ(refused.rfind("HTTP/1.1 408", 0), 0u) << refused.substr(0, 80);
  EXPECT_TRUE(trickling.closed());
  EXPECT_EQ(silent.read_to_end(), "");
  EXPECT_TRUE(silent.closed());

  // The kept-alive connection with the token takes a second request after a longer wait.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(authorized.send_all("POST /invoke HTTP/1.1\r\n" + host +
                                  "Authorization: Bearer test-token\r\nConnection: close\r\n"
                                  "Content-Length: 26\r\n\r\n"
                                  R"({"cmd":"get_engine_state"})"));
  const std::string answers = authorized.read_to_end();
  const auto first = answers.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos) << answers.substr(0, 80);
  EXPECT_NE(answers.find("HTTP/1.1 200", first + 1), std::string::npos) << answers;
}

// A refused request's body is never read into memory, and the connection closes after the
// answer, so the unread body is not taken for a next request.
TEST_F(DevHost, RefusedBodiesAreNotBufferedAndTheConnectionCloses) {
  const std::string port = std::to_string(host_.port());
  struct Case {
    const char* label;
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {"no token", "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 403"},
      {"foreign origin, keep-alive text",
       "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nOrigin: http://example.com\r\nContent-Type: text/plain\r\nConnection: "
           "keep-alive\r\n",
       "HTTP/1.1 403"},
      {"too large",
       "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nAuthorization: Bearer test-token\r\n",
       "HTTP/1.1 413"},
  };
  const std::size_t before = resident_kib(host_.pid());
  for (const auto& c : cases) {
    RawConnection connection(host_.port());
    ASSERT_TRUE(connection.connected()) << c.label;
    const std::size_t body_size = 50u << 20;
    connection.send_all(c.head + "Content-Length: " + std::to_string(body_size) + "\r\n\r\n");
    const std::string chunk(1 << 20, 'x');
    for (std::size_t sent = 0; sent < body_size && connection.send_all(chunk);
         sent += chunk.size()) {
    }
    const std::string answer = connection.read_to_end();
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.label << ": " << answer.substr(0, 80);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.label;
  }
  const std::size_t after = resident_kib(host_.pid());
  EXPECT_LT(after, before + 16 * 1024)
      << "resident " << before << " KiB before, " << after << " after";
  EXPECT_EQ(invoke("get_engine_state")["ok"], true);
}

TEST_F(DevHost, MalformedRequestsGetAnAnswerThatSaysWhy) {
  const std::string port = std::to_string(host_.port());
  struct Case {
    const char* label;
    std::string request;
    const char* status;
    const char* says;
  };
  const Case cases[] = {
      {"oversized head",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX: " + std::string(20000, 'a') +
           "\r\n\r\n",
       "HTTP/1.1 431", "larger than"},
      {"two Host fields",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
       "HTTP/1.1 400", "repeated host"},
      {"chunked body",
       "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nAuthorization: Bearer test-token\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 411", "Content-Length"},
      {"connected is not a boolean",
       "POST /virtual-controller HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\nAuthorization: Bearer test-token\r\nContent-Length: "
           "19\r\n\r\n{\"connected\":\"yes\"}",
       "HTTP/1.1 400", "connected must be true or false"},
  };
  for (const auto& c : cases) {
    RawConnection connection(host_.port());
    connection.send_all(c.request);
    const std::string answer = connection.read_to_end();
    EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.label << ": " << answer.substr(0, 80);
    EXPECT_NE(answer.find(c.says), std::string::npos) << c.label << ": " << answer;
  }
}

}  // namespace
}  // namespace thumbdeck
