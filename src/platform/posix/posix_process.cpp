// Child processes on POSIX (shared by Linux and macOS).
// Implements: posix_spawn without a shell, PATH search in the parent (so an explicit
// environment's PATH is honoured), standard input from /dev/null for run(), both output pipes
// drained with poll() so that a child writing megabytes to both never blocks, a time limit
// enforced with SIGKILL on the child's own process group, output caps, descriptors above 2
// closed in the child, signal mask and SIGPIPE reset in the child, and reaping on every path.
// Lacks: resource limits and sandboxing of the child; Windows.
#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/posix/file_descriptor.h"

extern char** environ;

namespace thumbdeck {
namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int error) { return std::strerror(error); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return make_error("Could not create a pipe: " + errno_text(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// NULL-terminated argument and environment vectors pointing into owned strings.
std::vector<char*> c_vector(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const std::string& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string path_of(const std::optional<std::vector<std::string>>& environment) {
  if (!environment) {
    const char* value = std::getenv("PATH");
    return value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
  }
  for (const std::string& entry : *environment) {
    if (entry.rfind("PATH=", 0) == 0) return entry.substr(5);
  }
  return "/usr/local/bin:/usr/bin:/bin";
}

// Everything the child needs set up before exec: its descriptors and its signal state.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Default signal handling and an empty mask, whatever the parent ignores or blocks; a new
  // process group when `own_group`, so a time-out can kill what the child started too.
  void reset_signals(bool own_group) {
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes, &empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
  }

  // Closes every inherited descriptor above standard error in the child.
  void close_the_rest() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  }
};

// Starts argv with the given setup, searching PATH when argv[0] has no slash. The error names
// the program and says whether it was missing or could not be executed.
Result<pid_t> start(const std::vector<std::string>& argv,
                    const std::optional<std::vector<std::string>>& environment, SpawnSetup& setup) {
  if (argv.empty() || argv.front().empty()) return make_error("No program to run");
  std::vector<char*> args = c_vector(argv);
  std::vector<char*> env = environment ? c_vector(*environment) : std::vector<char*>{};
  char* const* envp = environment ? env.data() : environ;

  const std::string& program = argv.front();
  std::vector<std::string> candidates;
  if (program.find('/') != std::string::npos) {
    candidates.push_back(program);
  } else {
    // Empty entries are skipped: a bare name never resolves to the working directory.
    const std::string path = path_of(environment);
    std::size_t begin = 0;
    while (begin <= path.size()) {
      const std::size_t end = std::min(path.find(':', begin), path.size());
      if (end > begin) candidates.push_back(path.substr(begin, end - begin) + "/" + program);
      begin = end + 1;
    }
  }

  int first_refusal = 0;  // an error other than "not there", reported in preference
  for (const std::string& candidate : candidates) {
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, candidate.c_str(), &setup.actions, &setup.attributes, args.data(), envp);
    if (rc == 0) return pid;
    if (rc != ENOENT && rc != ENOTDIR && first_refusal == 0) first_refusal = rc;
  }
  if (first_refusal == EACCES || first_refusal == ENOEXEC)
    return make_error(program + ": not executable (" + errno_text(first_refusal) + ")");
  if (first_refusal != 0)
    return make_error(program + ": could not be started (" + errno_text(first_refusal) + ")");
  return make_error(program + ": not found");
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is ready on `fd` into `sink` up to `limit` bytes kept; false at end of output.
bool drain(int fd, std::string& sink, std::size_t limit) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room = sink.size() < limit ? limit - sink.size() : 0;
      sink.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void fill_outcome(int status, ProcessOutcome& outcome) {
  if (WIFEXITED(status)) {
    outcome.ending = ProcessOutcome::Ending::Exited;
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.ending = ProcessOutcome::Ending::Signalled;
    outcome.signal = WTERMSIG(status);
  }
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

Result<ProcessOutcome> run_child(const ProcessRequest& request) {
  TD_TRY_ASSIGN(Pipe out, make_pipe());
  TD_TRY_ASSIGN(Pipe err, make_pipe());

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  setup.close_the_rest();
  setup.reset_signals(/*own_group=*/true);

  TD_TRY_ASSIGN(const pid_t pid, start(request.argv, request.environment, setup));
  out.write.reset();
  err.write.reset();
  set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());

  ProcessOutcome outcome;
  const Clock::time_point deadline = Clock::now() + request.time_limit;
  bool out_open = true;
  bool err_open = true;
  for (;;) {
    // The child may exit while something it started still holds the pipes open, so its exit
    // is checked on every round instead of waiting for end of output.
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (out_open) drain(out.read.get(), outcome.standard_output, request.output_limit);
      if (err_open) drain(err.read.get(), outcome.standard_error, request.output_limit);
      fill_outcome(status, outcome);
      return outcome;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      wait_blocking(pid);
      outcome.ending = ProcessOutcome::Ending::TimedOut;
      return outcome;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out.read.get(), POLLIN, 0};
    if (err_open) fds[count++] = {err.read.get(), POLLIN, 0};
    // Both streams closed: only the exit is left to wait for, in short steps.
    const int wait_ms = static_cast<int>(std::min<long long>(left.count(), count > 0 ? 50 : 5));
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      continue;
    }
    if (::poll(fds, count, wait_ms) < 0 && errno != EINTR) {
      ::kill(-pid, SIGKILL);
      wait_blocking(pid);
      return make_error("Could not wait for " + request.argv.front() + ": " + errno_text(errno));
    }
    if (out_open) out_open = drain(out.read.get(), outcome.standard_output, request.output_limit);
    if (err_open) err_open = drain(err.read.get(), outcome.standard_error, request.output_limit);
  }
}

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, UniqueFd input, UniqueFd output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

  ~PosixChildProcess() override {
    close_input();
    const Clock::time_point grace = Clock::now() + std::chrono::milliseconds(500);
    std::lock_guard lock(mutex_);
    while (!reaped_ && Clock::now() < grace) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      wait_blocking(pid_);
      reaped_ = true;
    }
  }

  int pid() const override { return pid_; }

  Status write_input(std::string_view bytes) override {
    std::lock_guard lock(input_mutex_);
    if (!input_.valid()) return make_error("The child's input is closed");
    // A child that has gone away must not raise SIGPIPE in this program: block it on this
    // thread for the write and take a pending one back before unblocking.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    Status result;
    while (!bytes.empty()) {
      const ssize_t n = ::write(input_.get(), bytes.data(), bytes.size());
      if (n >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      const int error = errno;
      if (error == EPIPE) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe_only, nullptr, &zero);
      }
      result = make_error("Could not write to the child: " + errno_text(error));
      break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
  }

  Result<std::string> read_output() override {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
      if (n >= 0) return std::string(buffer, static_cast<std::size_t>(n));
      if (errno != EINTR) return make_error("Could not read from the child: " + errno_text(errno));
    }
  }

  void close_input() override {
    std::lock_guard lock(input_mutex_);
    input_.reset();
  }

  void kill() override {
    std::lock_guard lock(mutex_);
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
  std::mutex input_mutex_;
  UniqueFd input_;
  UniqueFd output_;
  std::mutex mutex_;  // guards reaped_: no signal is sent to a pid that may have been reused
  bool reaped_ = false;
};

Result<std::unique_ptr<ChildProcess>> spawn_child(const SpawnRequest& request) {
  TD_TRY_ASSIGN(Pipe in, make_pipe());
  TD_TRY_ASSIGN(Pipe out, make_pipe());

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  if (!request.inherit_standard_error)
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  setup.close_the_rest();
  setup.reset_signals(/*own_group=*/false);

  TD_TRY_ASSIGN(const pid_t started, start(request.argv, request.environment, setup));
  in.read.reset();
  out.write.reset();
  return std::unique_ptr<ChildProcess>(
      new PosixChildProcess(started, std::move(in.write), std::move(out.read)));
}

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  Result<ProcessOutcome> run(const ProcessRequest& request) override { return run_child(request); }
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    return spawn_child(request);
  }
};

}  // namespace

std::shared_ptr<ProcessLauncher> make_posix_process_launcher() {
  return std::make_shared<PosixProcessLauncher>();
}

}  // namespace thumbdeck
