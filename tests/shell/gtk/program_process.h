// The shipped program as a child process for tests and benchmarks: a clean environment (only
// HOME, DISPLAY, PATH and XDG_RUNTIME_DIR, a private directory under HOME: what it is documented
// to read plus a display), output captured in files under HOME, and its own process group, so
// WebKit's helper processes end with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace thumbdeck::testing {

// Changes to the clean environment, for the start-up checks.
struct ProgramSetting {
  // Replaces or adds variables; nothing as the value removes the variable.
  std::map<std::string, std::optional<std::string>> environment;
  // Runs the program as "nobody" when the test runs as root (through setpriv), so file
  // permissions apply to it as to any user; the runtime directory is then nobody's.
  bool unprivileged = false;
};

class ProgramProcess {
 public:
  ProgramProcess(const std::filesystem::path& binary, const std::filesystem::path& home,
                 const std::string& display, const ProgramSetting& setting = {});
  // Kills the process group if the program is still running.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code once the program has ended within `limit` (-1 for a signal).
  std::optional<int> wait(std::chrono::milliseconds limit);
  std::string out() const;
  std::string err() const;
  const std::filesystem::path& runtime_dir() const { return runtime_; }

 private:
  bool poll();

  std::filesystem::path runtime_;
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

}  // namespace thumbdeck::testing
