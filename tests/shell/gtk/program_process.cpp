/*
 * Starts the program with posix_spawn under an environment built from a fixed base plus the
 * setting's overrides, with standard output and error sent to files and the child leading a new
 * process group. The exit status is collected lazily: poll reaps the child without blocking and
 * caches the code, and running and wait go through it, so the child is reaped once. The destructor
 * reads that cache and kills the whole group only when no exit code has been seen.
 */
#include "program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace thumbdeck::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& binary,
                               const std::filesystem::path& home, const std::string& display,
                               const ProgramSetting& setting)
    : runtime_(home / "runtime"), out_(home / "stdout.txt"), err_(home / "stderr.txt") {
  // PATH comes from the test's own environment; when it is unset the child gets /usr/bin:/bin.
  const char* path = std::getenv("PATH");
  std::filesystem::create_directories(runtime_dir());
  // owner_all replaces the permissions rather than adding to them, so the directory ends up 0700
  // whatever the umask made it.
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  std::map<std::string, std::optional<std::string>> variables = {
      {"HOME", home.string()},
      {"DISPLAY", display},
      {"XDG_RUNTIME_DIR", runtime_dir().string()},
      {"PATH", path != nullptr ? path : "/usr/bin:/bin"}};
  // Overrides are applied after the base entries, so a setting can replace HOME or DISPLAY; a
  // nullopt keeps the key here and is dropped in the next loop.
  for (const auto& [name, value] : setting.environment) variables[name] = value;
  std::vector<std::string> env;
  // std::map iterates in key order, so the child's environment is sorted by name.
  for (const auto& [name, value] : variables) {
    if (value) env.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // envp points into env's strings, so env must stay unchanged and alive until posix_spawn has
  // returned.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The capture files are truncated on each start, so out() and err() show only this run.
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child the leader of a new group whose id equals its pid, which is what
  // kill(-pid_) in the destructor relies on.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> args = {binary.string()};
  if (setting.unprivileged && ::geteuid() == 0) {
    // The session's runtime directory belongs to the user who runs the program.
    (void)!::chown(runtime_dir().c_str(), 65534, 65534);
    // Everything already inside the directory is handed over too; lchown changes links themselves
    // rather than their targets, and failures are ignored.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime_dir()))
      (void)!::lchown(entry.path().c_str(), 65534, 65534);
    // With setpriv prepended, argv[0] is setpriv and the binary follows after "--".
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // On failure pid_ is reset to -1, so started() is false and poll, running and the destructor
  // treat the child as absent.
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0 && !exit_code_) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ProgramProcess::running() {
  poll();
  return pid_ > 0 && !exit_code_;
}

std::optional<int> ProgramProcess::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // poll runs at least once even with a zero limit, so wait(0ms) is a non-blocking look at the
  // exit code; after that it checks every 20 ms.
  while (!poll() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_code_;
}

// The file is read at the time of the call, so output can be checked while the program still runs.
std::string ProgramProcess::out() const { return read_file(out_); }
std::string ProgramProcess::err() const { return read_file(err_); }

bool ProgramProcess::poll() {
  // Once a code is cached, or no child was started, waitpid is not called again.
  if (exit_code_ || pid_ <= 0) return exit_code_.has_value();
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // A child ended by a signal is recorded as -1: exit(1) gives 1, SIGKILL gives -1.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace thumbdeck::testing
