// Asking a real tmux server which pane its client shows: only over a socket that is the user's
// own in a directory only the user may write to, and with an environment that carries nothing but
// the path, the home and the locale. A `tmux` placed first on PATH records every run (its
// arguments and environment) before it hands over to the real one, so a socket that is refused
// is shown never to be talked to.
#include "focus/tmux_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Sets an environment variable for the test's length, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A tmux server on <dir>/ok/s with one session, and one client attached to it on a
// pseudo-terminal of its own (through script(1)).
class TmuxServer {
 public:
  TmuxServer() : processes_(make_posix_process_launcher()) {
    fs::create_directory(socket_dir());
    fs::permissions(socket_dir(), fs::perms::owner_all);
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24", "sleep 600"});
    auto client = processes_->spawn(
        {{"script", "-qfec", "tmux -S " + socket().string() + " attach", "/dev/null"},
         environment()});
    if (client) client_ = std::move(*client);
    for (int i = 0; i < 100 && tty_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::istringstream clients(tmux({"list-clients", "-F", "#{client_tty}"}));
      std::getline(clients, tty_);
    }
    std::string pane = tmux({"display-message", "-p", "#{pane_pid}"});
    if (!pane.empty()) pane_pid_ = std::stoi(pane);
  }
  ~TmuxServer() {
    tmux({"kill-server"});
    client_.reset();
  }

  fs::path dir() const { return dir_.path(); }
  fs::path socket_dir() const { return dir() / "ok"; }
  fs::path socket() const { return socket_dir() / "s"; }
  const std::string& tty() const { return tty_; }
  int pane_pid() const { return pane_pid_; }

  // The real tmux on this server, as the fixture's own tool (not through the recording one).
  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket().string()});
    const auto outcome = processes_->run({args, environment(), std::chrono::seconds(10)});
    return outcome ? outcome->standard_output : std::string();
  }

 private:
  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + dir().string(), "TERM=xterm"};
  }

  testing::TempDir dir_;
  std::shared_ptr<ProcessLauncher> processes_;
  std::unique_ptr<ChildProcess> client_;
  std::string tty_;
  int pane_pid_ = 0;
};

// Each row lays out a socket path to the server from the fixture (and undoes it after).
struct SocketCase {
  const char* what;
  bool answered;
  std::function<std::string(TmuxServer&)> arrange;
  std::function<void(TmuxServer&)> undo = [](TmuxServer&) {};
  bool needs_root = false;
};

TEST(TmuxQuery, TalksOnlyToTheUsersOwnSocketWithAMinimalEnvironment) {
  ASSERT_EQ(::access("/usr/bin/tmux", X_OK), 0) << "tmux is one of the test dependencies";
  TmuxServer server;
  ASSERT_FALSE(server.tty().empty()) << "the client did not attach";
  ASSERT_GT(server.pane_pid(), 0);

  // The recording tmux: one file per run with its arguments and its environment.
  const fs::path bin = server.dir() / "bin";
  const fs::path log = server.dir() / "runs";
  fs::create_directories(bin);
  fs::create_directories(log);
  {
    std::ofstream script(bin / "tmux");
    script << "#!/bin/sh\n"
           << "run=" << log.string() << "/$$\n"
           << "echo \"$*\" > \"$run.args\"\n"
           << "env > \"$run.env\"\n"
           << "exec /usr/bin/tmux \"$@\"\n";
  }
  fs::permissions(bin / "tmux", fs::perms::owner_all);
  const ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const ScopedEnv key("ANTHROPIC_API_KEY", "sk-ant-secret");
  const ScopedEnv tmpdir("TMUX_TMPDIR", server.dir().string());
  const ScopedEnv locale("LC_MESSAGES", "C.UTF-8");

  const auto runs = [&] {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(log), fs::directory_iterator()) / 2);
  };
  const auto ok = server.socket_dir();
  const auto set_mode = [](const fs::path& p, fs::perms mode) {
    fs::permissions(p, mode, fs::perm_options::replace);
  };
  const SocketCase cases[] = {
      {"the user's own socket in a private directory", true,
       [](TmuxServer& s) { return s.socket().string(); }},
      {"a directory its group may write to", false,
       [&](TmuxServer& s) {
         set_mode(ok, fs::perms::owner_all | fs::perms::group_all);
         return s.socket().string();
       },
       [&](TmuxServer&) { set_mode(ok, fs::perms::owner_all); }},
      {"a directory anyone may write to", false,
       [&](TmuxServer& s) {
         set_mode(ok, fs::perms::all | fs::perms::sticky_bit);
         return s.socket().string();
       },
       [&](TmuxServer&) { set_mode(ok, fs::perms::owner_all); }},
      {"a directory another user owns", false,
       [&](TmuxServer& s) {
         EXPECT_EQ(::chown(ok.c_str(), kNobody, kNobody), 0);
         return s.socket().string();
       },
       [&](TmuxServer&) { EXPECT_EQ(::chown(ok.c_str(), ::getuid(), ::getgid()), 0); }, true},
      {"a socket another user owns", false,
       [&](TmuxServer& s) {
         EXPECT_EQ(::lchown(s.socket().c_str(), kNobody, kNobody), 0);
         return s.socket().string();
       },
       [&](TmuxServer& s) { EXPECT_EQ(::lchown(s.socket().c_str(), ::getuid(), ::getgid()), 0); },
       true},
      {"a directory that is a link to the private one", false,
       [&](TmuxServer& s) {
         fs::create_directory_symlink(ok, s.dir() / "link");
         return (s.dir() / "link" / "s").string();
       }},
      {"a socket that is a link to the real one", false,
       [&](TmuxServer& s) {
         fs::create_symlink(s.socket(), ok / "alias");
         return (ok / "alias").string();
       },
       [&](TmuxServer&) { fs::remove(ok / "alias"); }},
      {"a path through '..'", false,
       [&](TmuxServer& s) { return (s.dir() / "bin" / ".." / "ok" / "s").string(); }},
      {"a relative path", false, [](TmuxServer&) { return std::string("ok/s"); }},
  };
  // One query for all: a refusal must also hold against an answer it keeps from before.
  const TmuxPaneQuery query = tmux_pane_query(make_posix_process_launcher());
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::getuid() != 0) continue;  // only root can give a file away
    const std::size_t before = runs();
    const std::string socket = c.arrange(server);
    const TmuxClient client{4242, server.tty(), {"tmux", "-S", socket, "attach"}, {}, ::getuid()};
    const std::optional<int> pane = query(client);
    c.undo(server);
    if (c.answered) {
      EXPECT_EQ(pane, server.pane_pid());
      EXPECT_EQ(runs(), before + 1);
    } else {
      EXPECT_EQ(pane, std::nullopt);
      EXPECT_EQ(runs(), before) << "tmux ran on a socket that is not the user's own";
    }
  }

  // What the one run saw: the path, the home and the locale; no key, no TMUX_TMPDIR.
  ASSERT_EQ(runs(), 1u);
  for (const auto& entry : fs::directory_iterator(log)) {
    if (entry.path().extension() != ".env") continue;
    std::istringstream env(read_all(entry.path()));
    std::vector<std::string> names;
    for (std::string line; std::getline(env, line);)
      names.push_back(line.substr(0, line.find('=')));
    for (const std::string& name : names) {
      EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "LC_MESSAGES" || name == "LANG" ||
                  name == "LANGUAGE" || name.starts_with("LC_") || name == "PWD" ||
                  name == "SHLVL" || name == "_")
          << name << " reached tmux";
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "LC_MESSAGES"), names.end());
    EXPECT_EQ(read_all(entry.path()).find("sk-ant-secret"), std::string::npos);
  }
}

TEST(TmuxQuery, PanePidAnswers) {
  const struct {
    const char* answer;
    std::optional<int> pid;
  } cases[] = {
      {"4242\n", 4242}, {"4242", 4242},        {"", {}},      {"\n", {}},
      {"0\n", {}},      {"-5\n", {}},          {"42x\n", {}}, {"42\n\n", {}},
      {" 42\n", {}},    {"99999999999\n", {}}, {"+42\n", {}}, {"42\r\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pane_pid(c.answer), c.pid) << c.answer;
}

}  // namespace
}  // namespace thumbdeck
