/*
 * Runs a private headless sway with foot and bash for tests. The constructor builds runtime, home
 * and work directories, writes a sway config and rewrites this process's environment, which every
 * child then inherits. start_compositor launches sway and polls the runtime directory until its
 * Wayland and IPC sockets appear, then exports them. start_terminal must come after that, since
 * its focus check needs WAYLAND_DISPLAY. ChildProcess gives each program its own process group, so
 * stopping it also reaches that program's descendants.
 */
#include "sway_session.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/linux/wayland_window_query.h"

namespace thumbdeck::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

void drop_root_privileges() {
  if (::geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  // Groups are cleared and the gid set before the uid, because once the uid is nobody the process
  // can no longer change them; any failure aborts rather than carry on as root.
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    std::abort();
  }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<char*> args;
  // These pointers borrow from `argv`, which stays alive until execvp in the forked child.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // In a group of its own, the child and its descendants are all reached by stop's kill(-pid).
  if (pid == 0) {
    ::setpgid(0, 0);
    // Both descriptors are close-on-exec, but the dup2 copies onto 0, 1 and 2 do not carry that
    // flag, so only the standard streams reach the program.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  pid_ = pid;
  return true;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  // 150 polls of 20 ms give the group about 3 s to exit after SIGTERM before SIGKILL.
  for (int i = 0; i < 150; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return ready();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

SwaySession::SwaySession(const fs::path& root)
    : root_(root), runtime_(root / "runtime"), home_(root / "home"), work_(root / "work") {
  fs::create_directories(runtime_);
  // Mode 0700: only the owner may use the runtime directory.
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(home_);
  fs::create_directories(work_);
  std::ofstream(root_ / "sway.conf") << "xwayland disable\n"
                                        "output HEADLESS-1 resolution 1024x768\n"
                                        "default_border none\n";
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("WLR_BACKENDS", "headless", 1);
  ::setenv("WLR_RENDERER", "pixman", 1);
  ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
  ::setenv("PS1", "$ ", 1);
  ::setenv("HISTFILE", "/dev/null", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SWAYSOCK");
}

SwaySession::~SwaySession() {
  foot_.stop();
  sway_.stop();
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SWAYSOCK");
}

bool SwaySession::start_compositor() {
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SWAYSOCK");
  if (!sway_.start({"sway", "-c", (root_ / "sway.conf").string()}, root_ / "sway.log"))
    return false;
  std::string socket;
  // Skips the lock file kept beside the socket and takes only a real socket, e.g. "wayland-1".
  const bool found = wait_until([&] {
    for (const auto& entry : fs::directory_iterator(runtime_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
        socket = name;
        return true;
      }
    }
    return false;
  });
  if (!found) return false;
  ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  // sway's IPC socket, as sway names it for its own children.
  const fs::path ipc = runtime_ / ("sway-ipc." + std::to_string(::getuid()) + "." +
                                   std::to_string(sway_.pid()) + ".sock");
  if (!wait_until([&] { return fs::is_socket(ipc); })) return false;
  ::setenv("SWAYSOCK", ipc.c_str(), 1);
  return true;
}

void SwaySession::stop_compositor() {
  foot_.stop();
  sway_.stop();
}

bool SwaySession::start_terminal() {
  const fs::path ready = work_ / "bash-ready";
  // A stale marker from an earlier terminal would end the wait at once.
  fs::remove(ready);
  // The shell touches the marker just before exec turns it into interactive bash, so its presence
  // means bash has started.
  const std::string script = "touch '" + ready.string() + "'; exec bash --norc --noprofile -i";
  if (!foot_.start(
          {"foot", "--title=bash in foot", "--", "bash", "--norc", "--noprofile", "-c", script},
          root_ / "foot.log"))
    return false;
  if (!wait_until([&] { return fs::exists(ready); })) return false;
  const bool focused = wait_until([] {
    const auto app = wayland_frontmost_app();
    return app && app->name == "foot";
  });
  // bash prints its first prompt a moment after it starts.
  std::this_thread::sleep_for(300ms);
  // A missing focus is reported only after the prompt delay.
  return focused;
}

std::string SwaySession::logs() const {
  return "sway:\n" + read_text(root_ / "sway.log") + "\nfoot:\n" + read_text(root_ / "foot.log");
}

}  // namespace thumbdeck::testing
