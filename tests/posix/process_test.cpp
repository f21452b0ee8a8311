/*
 * Runs the POSIX process launcher against real shell scripts and programs. run() is checked for
 * exit codes, signals and empty standard input. It is also checked for a time limit that takes
 * down what the child started, for megabytes on both streams with and without a cap, and for start
 * errors that name the program. spawn() is checked for a round trip over its pipes, for
 * destruction that ends and reaps the child, and for writes to an exited child failing as a value.
 * Most tests end with no_children() to show that every child they launched was reaped.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the script through /bin/sh -c; the 10s default limit stops a hung script from stalling the
// test.
ProcessRequest shell(std::string script, std::chrono::milliseconds limit = 10s) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", std::move(script)};
  request.time_limit = limit;
  return request;
}

// True when this test process has no child left, running or zombie.
bool no_children() {
  int status = 0;
  // waitpid with WNOHANG returns 0 while a child is still running and a pid when it reaps a
  // zombie, so only -1 with ECHILD means there is no child left.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

void write_script(const fs::path& path, const std::string& body, fs::perms perms) {
  // The shebang lets exec run the file as a shell script, and the permissions set here decide
  // whether it is executable.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, perms);
}

// A process is gone once it has no /proc entry or is a zombie waiting for its new parent.
bool process_gone(pid_t pid) {
  // The state letter follows the ')' that closes the command name, plus one space, and rfind copes
  // with a ')' inside the name. In "123 (sleep) Z", ')' is at index 10 and the state 'Z' is at
  // index 12.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'Z';
}

TEST(ProcessRun, ReportsExitCodesSignalsAndEmptyInput) {
  const auto launcher = make_posix_process_launcher();
  // exit 3 gives code 3, and each stream is captured separately.
  Result<ProcessOutcome> code = launcher->run(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(code->ending, ProcessOutcome::Ending::Exited);
  EXPECT_EQ(code->exit_code, 3);
  EXPECT_EQ(code->standard_output, "out\n");
  EXPECT_EQ(code->standard_error, "err\n");

  // $$ is the shell's own pid, so the shell sends SIGTERM to itself and the outcome is Signalled,
  // not Exited.
  Result<ProcessOutcome> signalled = launcher->run(shell("kill -TERM $$"));
  ASSERT_TRUE(signalled.ok());
  EXPECT_EQ(signalled->ending, ProcessOutcome::Ending::Signalled);
  EXPECT_EQ(signalled->signal, SIGTERM);

  // Standard input is /dev/null: a reader sees end of input at once instead of hanging.
  ProcessRequest cat;
  cat.argv = {"cat"};
  cat.time_limit = 5s;
  Result<ProcessOutcome> read = launcher->run(cat);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->ending, ProcessOutcome::Ending::Exited);
  EXPECT_EQ(read->standard_output, "");
  EXPECT_TRUE(no_children());
}

TEST(ProcessRun, ChildPastItsLimitIsKilledWithWhatItStartedAndReaped) {
  testing::TempDir dir;
  const fs::path pid_file = dir.path() / "grandchild";
  const auto launcher = make_posix_process_launcher();
  const auto start = std::chrono::steady_clock::now();
  // The shell starts sleep 30 in the background, writes its pid to the file and waits. The 300ms
  // limit ends that wait.
  Result<ProcessOutcome> outcome =
      launcher->run(shell("sleep 30 & echo $! > '" + pid_file.string() + "'; wait", 300ms));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(outcome->ending, ProcessOutcome::Ending::TimedOut);
  // Finishing well under 5s shows the launcher did not wait for the 30s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(no_children());

  pid_t grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  ASSERT_GT(grandchild, 0);
  // The grandchild is not this process's child and cannot be waited for, so it is polled up to 200
  // times at 10ms (2s in all).
  for (int i = 0; i < 200 && !process_gone(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_gone(grandchild));
}

TEST(ProcessRun, MegabytesOnBothStreamsDoNotDeadlockAndCapsKeepDraining) {
  const auto launcher = make_posix_process_launcher();
  // Standard error first: a reader that waits for standard output to end would block forever.
  const std::string chatty =
      "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 3000000 /dev/zero | tr '\\0' o";
  ProcessRequest whole = shell(chatty);
  // 8u << 20 is 8,388,608 bytes, above the 6,000,000 bytes both streams send together, so nothing
  // is cut.
  whole.output_limit = 8u << 20;
  Result<ProcessOutcome> all = launcher->run(whole);
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(all->ending, ProcessOutcome::Ending::Exited);
  EXPECT_EQ(all->exit_code, 0);
  EXPECT_EQ(all->standard_output, std::string(3000000, 'o'));
  EXPECT_EQ(all->standard_error, std::string(3000000, 'e'));

  ProcessRequest capped = shell(chatty);
  // With a 1000-byte cap, each stream keeps only its first 1000 bytes, yet the script still exits
  // normally, so reading goes on past the cap and the writer is not left blocked.
  capped.output_limit = 1000;
  Result<ProcessOutcome> some = launcher->run(capped);
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some->ending, ProcessOutcome::Ending::Exited);
  EXPECT_EQ(some->standard_output, std::string(1000, 'o'));
  EXPECT_EQ(some->standard_error, std::string(1000, 'e'));
}

TEST(ProcessRun, StartFailuresSayWhetherTheProgramIsMissingOrNotExecutable) {
  testing::TempDir dir;
  // "plain" can be read but not executed; "tool" has execute permission.
  write_script(dir.path() / "plain", "echo hi", fs::perms::owner_read | fs::perms::owner_write);
  write_script(dir.path() / "tool", "echo found", fs::perms::owner_all);
  const auto launcher = make_posix_process_launcher();

  struct Case {
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> environment;
    std::string error;  // empty: starts and prints "found"
  };
  // The PATH puts a nonexistent directory before the temporary one, so the search must pass a
  // missing entry before it reaches the program.
  const std::string path_entry = "PATH=/nonexistent:" + dir.path().string();
  const std::vector<Case> cases = {
      {{(dir.path() / "missing").string()},
       std::nullopt,
       (dir.path() / "missing").string() + ": not found"},
      {{"thumbdeck-no-such-program"}, std::nullopt, "thumbdeck-no-such-program: not found"},
      {{(dir.path() / "plain").string()},
       std::nullopt,
       (dir.path() / "plain").string() + ": not executable (Permission denied)"},
      {{"plain"},
       std::vector<std::string>{path_entry},
       "plain: not executable (Permission denied)"},
      // A bare name is searched on the PATH of the environment given to the child.
      {{"tool"}, std::vector<std::string>{path_entry}, ""},
      {{}, std::nullopt, "No program to run"},
  };
  for (const Case& c : cases) {
    ProcessRequest request;
    request.argv = c.argv;
    request.environment = c.environment;
    // Each case sets only argv and the environment, so the request's other fields keep their
    // defaults.
    Result<ProcessOutcome> outcome = launcher->run(request);
    if (c.error.empty()) {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(outcome->standard_output, "found\n");
    } else {
      ASSERT_FALSE(outcome.ok()) << (c.argv.empty() ? "" : c.argv[0]);
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
  EXPECT_TRUE(no_children());
}

TEST(ProcessSpawn, TalksOverPipesAndIsReapedOnDestruction) {
  const auto launcher = make_posix_process_launcher();
  SpawnRequest request;
  request.argv = {"cat"};
  Result<std::unique_ptr<ChildProcess>> child = launcher->spawn(request);
  ASSERT_TRUE(child.ok()) << child.error();
  const pid_t pid = (*child)->pid();
  // cat echoes the line back; the loop reads until all 6 bytes arrive because one read may return
  // fewer.
  ASSERT_TRUE((*child)->write_input("hello\n").ok());
  std::string echoed;
  while (echoed.size() < 6) {
    Result<std::string> chunk = (*child)->read_output();
    ASSERT_TRUE(chunk.ok());
    ASSERT_FALSE(chunk->empty());
    echoed += *chunk;
  }
  EXPECT_EQ(echoed, "hello\n");
  (*child)->close_input();
  Result<std::string> end = (*child)->read_output();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, "");
  // Destroying the ChildProcess reaps it, so waitpid on its old pid then finds no such child.
  child->reset();
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_TRUE(no_children());
}

TEST(ProcessSpawn, ChildIgnoringEndOfInputIsKilledAndWritesToAGoneChildFail) {
  const auto launcher = make_posix_process_launcher();
  SpawnRequest request;
  request.argv = {"sleep", "30"};
  Result<std::unique_ptr<ChildProcess>> sleeper = launcher->spawn(request);
  ASSERT_TRUE(sleeper.ok()) << sleeper.error();
  const auto start = std::chrono::steady_clock::now();
  // sleep pays no attention to its input, so destruction has to kill it; returning in under 3s
  // from a 30s sleep shows it did.
  sleeper->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(no_children());

  // The child has exited: writing fails as a value instead of raising SIGPIPE.
  request.argv = {"true"};
  Result<std::unique_ptr<ChildProcess>> gone = launcher->spawn(request);
  ASSERT_TRUE(gone.ok());
  Result<std::string> end = (*gone)->read_output();
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, "");
  // The empty read shows that true's output has closed, and the 50ms pause gives it time to exit
  // before the 1 MiB write.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE((*gone)->write_input(std::string(1 << 20, 'x')).ok());
}

}  // namespace
}  // namespace thumbdeck
