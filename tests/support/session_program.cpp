/*
 * Forks and execs a program in a new session with its streams on /dev/null; the destructor kills
 * that session's process group and reaps the child.
 */
#include "support/session_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace thumbdeck::testing {

SessionProgram::SessionProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& directory) {
  // Built before the fork: the child of a threaded process only calls what is safe there.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  pid_ = fork();
  if (pid_ != 0) return;
  // The child's pid becomes its process group id, so kill(-pid_) reaches everything it starts.
  setsid();
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  // Exit status 127 marks a failed chdir or exec; the parent only sees pid_ > 0.
  if (chdir(directory.c_str()) != 0) _exit(127);
  execvpe(args[0], args.data(), env.data());
  _exit(127);
}

SessionProgram::~SessionProgram() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace thumbdeck::testing
