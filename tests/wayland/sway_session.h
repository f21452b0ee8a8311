// A private headless sway (no XWayland) with foot running bash, for the Wayland suites. Sway
// refuses to run as root: the suites' main drops privileges first (drop_root_privileges).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace thumbdeck::testing {

// As root: becomes "nobody" for the rest of the process. Otherwise does nothing.
void drop_root_privileges();

// A child process with its own process group, ended with SIGTERM (then SIGKILL) when dropped.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs argv[0] from PATH with this process's environment.
  bool start(const std::vector<std::string>& argv, const std::filesystem::path& log);
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class SwaySession {
 public:
  // A runtime directory and a home of their own under `root`.
  explicit SwaySession(const std::filesystem::path& root);
  ~SwaySession();

  // Starts sway and sets WAYLAND_DISPLAY and SWAYSOCK for this process; false when the sockets
  // never came.
  bool start_compositor();
  void stop_compositor();
  // Starts foot (app id "foot", title "bash in foot") with bash, and waits until bash runs and
  // foot's window is focused.
  bool start_terminal();

  const std::filesystem::path& work() const { return work_; }
  // The sway and foot output, for failure messages.
  std::string logs() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::filesystem::path home_;
  std::filesystem::path work_;
  ChildProcess sway_;
  ChildProcess foot_;
};

// Waits up to `limit` for `ready`, checking every 20 ms.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The file's text, or empty when it does not exist.
std::string read_text(const std::filesystem::path& file);

}  // namespace thumbdeck::testing
