// The shipped program under a private Xvfb: one window titled "Thumbdeck" at 1200x800 with a
// minimum of 800x500, a screenshot for the CI artifacts, exit 0 when the window is closed; and
// the two fatal start-up reports with exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "x11_probe.h"

namespace thumbdeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program with a clean environment: only what it is documented to read, plus a display.
// It runs in its own process group, so WebKit's helper processes go with it on failure.
class Program {
 public:
  Program(const fs::path& home, const std::string& display)
      : out_(home / "stdout.txt"), err_(home / "stderr.txt") {
    std::vector<std::string> env = {
        "HOME=" + home.string(), "DISPLAY=" + display,
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char* argv[] = {const_cast<char*>(THUMBDECK_BINARY), nullptr};
    if (posix_spawn(&pid_, THUMBDECK_BINARY, &actions, &attributes, argv, envp.data()) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !exit_code_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  bool running() {
    poll();
    return !exit_code_;
  }
  // The exit code once the program has ended within `limit` (-1 for a signal).
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!poll() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return exit_code_;
  }
  std::string err() const { return read_file(err_); }
  std::string out() const { return read_file(out_); }

 private:
  bool poll() {
    if (exit_code_ || pid_ <= 0) return exit_code_.has_value();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb_.ok()) << "Xvfb did not start"; }
  PrivateXvfb xvfb_;
  TempDir home_;
};

TEST_F(ProgramTest, OpensOneWindowAndEndsWhenItCloses) {
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  X11Probe x11(xvfb_.display());
  ASSERT_TRUE(x11.ok());

  std::optional<TopLevelWindow> window;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!(window = x11.find_viewable("Thumbdeck")) && program.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(window) << "no window appeared; stderr:\n" << program.err();

  // Settle (GTK sets the size hints after the first layout), then look again and keep a
  // picture of the window for CI (the product page when it is built in).
  std::this_thread::sleep_for(3s);
  window = x11.find_viewable("Thumbdeck");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 800);
  EXPECT_EQ(window->min_width, 800);
  EXPECT_EQ(window->min_height, 500);
  const fs::path artifacts = TD_TEST_ARTIFACTS_DIR;
  fs::create_directories(artifacts);
  const std::string shot = "DISPLAY=" + xvfb_.display() + " import -window root '" +
                           (artifacts / "thumbdeck-window.png").string() + "'";
  EXPECT_EQ(std::system(shot.c_str()), 0);

  ASSERT_TRUE(program.running()) << program.err();
  ASSERT_TRUE(x11.request_close(window->id));
  const auto code = program.wait(20s);
  ASSERT_TRUE(code) << "the program kept running after its window closed";
  EXPECT_EQ(*code, 0) << program.err();
  EXPECT_NE(program.out().find("🎮 "), std::string::npos) << "setup did not run";
  // WebKit keeps its data and cache under the app's own directories.
  EXPECT_TRUE(fs::is_directory(home_.path() / ".cache/dev.thumbdeck.Thumbdeck/webkit"));
}

TEST_F(ProgramTest, ReportsADisplayThatCannotBeOpened) {
  Program program(home_.path(), ":4242");
  ASSERT_TRUE(program.started());
  const auto code = program.wait(20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(program.err(), "Failed to run the application: cannot open display :4242\n");
}

TEST_F(ProgramTest, ReportsASettingsStoreThatCannotBeOpened) {
  // A directory where the settings file belongs: the store cannot read it.
  fs::create_directories(home_.path() /
                         ".local/share/dev.thumbdeck.Thumbdeck/thumbdeck-settings.json");
  Program program(home_.path(), xvfb_.display());
  ASSERT_TRUE(program.started());
  const auto code = program.wait(30s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(program.err().rfind("Failed to setup app: ", 0), 0u) << program.err();
}

}  // namespace
}  // namespace thumbdeck::testing
