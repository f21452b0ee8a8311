// Child processes, behind one seam: short probes that run to completion with both output
// streams captured under a time limit (tool detection, the desktop's opener), and long-lived
// helpers talked to over pipes (the speech helper). Implemented once for POSIX in
// `platform/posix`, with a scripted double in `platform/fake` for tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace thumbdeck {

struct ProcessRequest {
  // argv[0] is searched on PATH (of `environment` when given) unless it contains a slash.
  std::vector<std::string> argv;
  // "NAME=value" entries replacing the whole environment; nothing: the caller's environment.
  std::optional<std::vector<std::string>> environment;
  // Past this the child is killed with SIGKILL and reaped. It runs in a process group of its
  // own, and the whole group is killed, so a hung helper it started does not linger either.
  std::chrono::milliseconds time_limit{10000};
  // Bytes kept per output stream; anything beyond is still read and dropped, so a chatty child
  // never blocks on a full pipe.
  std::size_t output_limit = 1 << 20;
};

struct ProcessOutcome {
  enum class Ending { Exited, Signalled, TimedOut };
  Ending ending = Ending::Exited;
  int exit_code = 0;  // meaningful for Exited
  int signal = 0;     // meaningful for Signalled
  std::string standard_output;
  std::string standard_error;
};

struct SpawnRequest {
  std::vector<std::string> argv;  // as for ProcessRequest
  std::optional<std::vector<std::string>> environment;
  // Standard input and output are pipes to the parent; standard error goes to /dev/null unless
  // this is set, in which case it is inherited.
  bool inherit_standard_error = false;
};

// A running child with pipes on its standard input and output. Writing and reading may happen
// on different threads. Destruction closes standard input, gives the child a short grace period
// to exit, then kills it, and always reaps it: no zombie, no child outliving its owner.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // Writes all of `bytes` to the child's standard input (EINTR and short writes retried).
  virtual Status write_input(std::string_view bytes) = 0;
  // Reads what is available from the child's standard output, blocking until something is;
  // an empty string means end of output (the child closed it or exited).
  virtual Result<std::string> read_output() = 0;
  // Closes the child's standard input (the child sees end of input).
  virtual void close_input() = 0;
  // Sends SIGKILL; the reaping still happens on destruction.
  virtual void kill() = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Runs to completion with standard input from /dev/null. Fails only when the program cannot
  // be started (not found, not executable: the text says which); a nonzero exit, a signal or a
  // time-out is an outcome.
  virtual Result<ProcessOutcome> run(const ProcessRequest& request) = 0;
  virtual Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) = 0;
};

}  // namespace thumbdeck
