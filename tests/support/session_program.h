// A program started in a session of its own, for tests that run real programs (window managers,
// terminals, clipboard owners): its standard streams go to /dev/null, and the whole session is
// killed and reaped when the object goes, whatever the program started meanwhile.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace thumbdeck::testing {

class SessionProgram {
 public:
  // Runs `argv` (looked up in PATH) with exactly `environment`, in `directory`.
  SessionProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& directory);
  ~SessionProgram();
  SessionProgram(const SessionProgram&) = delete;
  SessionProgram& operator=(const SessionProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace thumbdeck::testing
