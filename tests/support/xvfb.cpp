/*
 * Spawns Xvfb with -displayfd pointing at a pipe, reads the display number it writes there, and
 * terminates and reaps the server on destruction.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace thumbdeck::testing {

PrivateXvfb::PrivateXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // Xvfb's stderr goes to /dev/null; the pipe's write end stays open in the child for -displayfd.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string fd_arg = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", "1920x1080x24",
                        "-noreset", "-nolisten", "tcp", nullptr};
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets the read loop end at EOF if Xvfb dies.
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  // Reads until newline, EOF or 10 s of silence.
  char c = 0;
  while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

PrivateXvfb::~PrivateXvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace thumbdeck::testing
