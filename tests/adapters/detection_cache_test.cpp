// Remembered tool answers, with real scripts run by the real launcher: each script counts its
// runs in a log, so a test sees whether the tool was asked again.
#include "adapters/detection_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "adapters/adapter_commands.h"
#include "fake_tools.h"
#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RememberedAnswers : public testing::FakeToolsTest {
 public:  // the cases below change the tools through the fixture
  void SetUp() override {
    // SetUp layers onto the base fixture's launcher and search path. It adds the cache, a 500 ms
    // time limit that cuts short the scripts that sleep 30 s, and a HOME under the root, which
    // detect() also passes to detect_cli.
    FakeToolsTest::SetUp();
    // detect_cli reaches the cache only through this pointer. cache_ is a member, so it lives as
    // long as every detect() call made by a test.
    setup_.cache = &cache_;
    setup_.time_limit = 500ms;
    // Only PATH and HOME are visible to detection. Any other name reads as unset, so the real
    // environment cannot leak into a case.
    setup_.environment = [this](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "PATH") return search_path_;
      if (std::string(name) == "HOME") return (root_.path() / "home").string();
      return std::nullopt;
    };
    fs::create_directories(root_.path() / "home");
    use_path({"bin"});
  }

  // A tool that logs each run and prints `version` (or does what `body` says).
  fs::path tool(const std::string& dir, const std::string& name, const std::string& body) {
    // The log line comes before `body`, so a run is counted even when the body exits with an error
    // or hangs.
    return FakeToolsTest::tool(dir, name, "echo run >> '" + log().string() + "'\n" + body);
  }
  fs::path log() const { return root_.path() / "runs"; }
  // A log that does not exist yet opens as a failed stream, so the loop never runs and the count
  // is 0.
  int runs() const {
    std::ifstream in(log());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  CliDetection detect(Profile profile = Profile::Claude) {
    return detect_cli(profile, root_.path() / "home", setup_);
  }

  DetectionCache cache_;
};

TEST_F(RememberedAnswers, AnUnchangedExecutableIsNotAskedAgain) {
  tool("bin", "claude", "echo '2.1.20 (Claude Code)'");
  const CliDetection first = detect();
  const CliDetection again = detect();
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(again.supported);
  EXPECT_EQ(again.version_text, first.version_text);
  // The path is the bare name because the first candidate tried is the name found through PATH.
  EXPECT_EQ(again.executable_path, "claude");

  // Clearing the cache makes the next detect() run the script again, which takes the count from 1
  // to 2.
  cache_.forget_all();  // the user's refresh
  EXPECT_TRUE(detect().supported);
  EXPECT_EQ(runs(), 2);
}

TEST_F(RememberedAnswers, AChangedExecutableIsAskedAgain) {
  struct Case {
    const char* change;
    std::function<void(RememberedAnswers&)> apply;
    std::string expected_text;
  };
  const Case cases[] = {
      {"new content", [](RememberedAnswers& t) { t.tool("bin", "claude", "echo 2.1.30"); },
       "2.1.30"},
      {"same size, newer time",
       [](RememberedAnswers& t) {
         const fs::path path = t.root_.path() / "bin" / "claude";
         // Only the modification time moves, by one second; the size and content are unchanged.
         // The version stays 2.1.20, yet the tool must still be run once more.
         fs::last_write_time(path, fs::last_write_time(path) + 1s);
       },
       "2.1.20"},
      {"another file found first",
       [](RememberedAnswers& t) {
         t.tool("first", "claude", "echo 2.1.25");
         t.use_path({"first", "bin"});
       },
       "2.1.25"},
      {"link pointed elsewhere",
       [](RememberedAnswers& t) {
         t.tool("elsewhere", "claude-next", "echo 2.1.40");
         const fs::path link = t.root_.path() / "linked" / "claude";
         fs::create_directories(link.parent_path());
         fs::create_symlink(t.root_.path() / "bin" / "claude", link);
         t.use_path({"linked"});
         // This detect() runs inside `apply`, so `before` below already includes it. The relinking
         // that follows keeps the same PATH and the same link path; only the target differs.
         t.detect();  // remembered through the link
         fs::remove(link);
         fs::create_symlink(t.root_.path() / "elsewhere" / "claude-next", link);
       },
       "2.1.40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from one state: leftovers from earlier cases are removed, PATH is just
    // "bin", and bin/claude prints 2.1.20. The detect() that follows stores that answer.
    fs::remove_all(root_.path() / "first");
    fs::remove_all(root_.path() / "linked");
    use_path({"bin"});
    tool("bin", "claude", "echo 2.1.20");
    detect();
    c.apply(*this);
    const int before = runs();
    EXPECT_EQ(detect().version_text, c.expected_text);
    // Exactly one new run: the changed executable is asked once, and no extra candidate is tried.
    EXPECT_EQ(runs(), before + 1);
  }
}

TEST_F(RememberedAnswers, FailuresAndTimeOutsAreRemembered) {
  tool("broken", "claude", "exit 1");
  tool("hung", "claude", "exec /bin/sleep 30");
  tool("bin", "claude", "echo 2.1.20");
  use_path({"broken", "hung", "bin"});
  ASSERT_TRUE(detect().supported);
  const int first = runs();
  EXPECT_EQ(first, 4);  // the bare name (the broken one), then broken, hung and bin by path
  ASSERT_TRUE(detect().supported);
  EXPECT_EQ(runs(), first) << "a repeat waits for none of them, the hung one included";
}

TEST_F(RememberedAnswers, AToolThatRunsOutOfTimeIsThereWithItsVersionUnknownUntilARefresh) {
  tool("bin", "gemini", "exec /bin/sleep 30");
  const CliDetection slow = detect(Profile::Gemini);
  EXPECT_TRUE(slow.detected);
  EXPECT_FALSE(slow.supported);
  EXPECT_FALSE(slow.parsed_version);
  // A tool that times out counts as detected, but its version text is a fixed placeholder and it
  // is not supported.
  EXPECT_EQ(slow.version_text, "gemini version unavailable");
  EXPECT_EQ(slow.executable_path, "gemini");
  const int first = runs();

  EXPECT_EQ(detect(Profile::Gemini).version_text, slow.version_text);
  EXPECT_EQ(runs(), first) << "answered from memory, without waiting again";

  // Refreshed once the machine is quieter: the tool answers this time.
  cache_.forget_all();
  tool("bin", "gemini", "echo 0.40.0");
  EXPECT_TRUE(detect(Profile::Gemini).supported);
}

TEST_F(RememberedAnswers, StatusesAnswerFromMemoryUntilARefresh) {
  for (const std::string name : {"claude", "gemini", "codex"}) tool("bin", name, "echo 9.0.0");
  AdapterCommandSetup commands_setup;
  commands_setup.environment = setup_.environment;
  commands_setup.processes = launcher_;
  // With no system directories, only the fake search path can supply the three tools.
  commands_setup.system_directories = {};
  AdapterCommands commands(std::move(commands_setup));
  const Result<Json> first = commands.get_statuses(false);
  ASSERT_TRUE(first) << first.error();
  // The first call asks each of the three tools once.
  EXPECT_EQ(runs(), 3);
  const Result<Json> again = commands.get_statuses(false);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->dump(), first->dump());
  EXPECT_EQ(runs(), 3);
  // Passing true forces a refresh, so each tool runs again (3 becomes 6). The false call after it
  // answers from the refreshed memory and leaves the count at 6.
  ASSERT_TRUE(commands.get_statuses(true));
  EXPECT_EQ(runs(), 6);
  ASSERT_TRUE(commands.get_statuses(false));
  EXPECT_EQ(runs(), 6);
}

}  // namespace
}  // namespace thumbdeck
