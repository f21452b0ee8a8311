/*
 * Covers how each tool's version is found and judged. The steps are: reduce the output to a single
 * line, pull a semantic version from it, compare against per-tool minimums, and build the ordered,
 * duplicate-free list of candidate executables. FakeTools writes shell scripts into named
 * directories under a temporary root, points the search path at them, and runs detection with a
 * 300 ms limit. The later cases check that failing or hung candidates pass the search on, that a
 * repeated directory is probed once, and that the three tools run concurrently.
 */
#include "adapters/cli_detection.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_tools.h"
#include "platform/posix/posix_process.h"
#include "support/temp_dir.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(VersionText, FirstNonEmptyLineTrimmedAndCut) {
  // The version sits past the 120-character cut, so only x's survive and no version can be read.
  const std::string long_line = std::string(125, 'x') + " 2.1.18";
  struct Case {
    std::string output;
    std::string text;
  };
  // The result is the first non-blank line, trimmed at both ends, with non-ASCII whitespace bytes
  // in the last case trimmed like spaces. Empty or blank output, or bytes that are not UTF-8, give
  // "<name> version unavailable".
  const std::vector<Case> cases = {
      {"2.1.18 (Claude Code)\n", "2.1.18 (Claude Code)"},
      {"\r\n   \n\t codex-cli 0.145.0 \r\nnext\n", "codex-cli 0.145.0"},
      {"", "claude version unavailable"},
      {" \n\n", "claude version unavailable"},
      {"\xff 2.1.18\n", "claude version unavailable"},
      {long_line, std::string(120, 'x')},
      // The cut counts characters, not bytes.
      {std::string(119, 'y') + "\xc3\xa9\xc3\xa9", std::string(119, 'y') + "\xc3\xa9"},
      {"\xc2\xa0 0.35.0\xe3\x80\x80\n", "0.35.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(version_text_from_output("claude", c.output), c.text);
}

TEST(VersionText, VersionsFoundAndMinimumsApplied) {
  struct Case {
    Profile profile;
    std::string text;
    std::optional<std::string> found;  // "major.minor.patch", nothing when none parses
    bool supported;
  };
  // A leading "v", leading zeros in a number or in a numeric pre-release, a missing patch, and a
  // number too large all find no version. A surrounding parenthesis is fine. The minimums shown
  // are 2.1.18, 0.145.0 and 0.35.0, and Terminal is never supported.
  const std::vector<Case> cases = {
      {Profile::Claude, "2.1.18 (Claude Code)", "2.1.18", true},
      {Profile::Claude, "2.1.17", "2.1.17", false},
      {Profile::Claude, "2.0.99", "2.0.99", false},
      {Profile::Claude, "3.0.0", "3.0.0", true},
      {Profile::Claude, "2.1.18-beta.1+build.5", "2.1.18", true},
      {Profile::Claude, "v2.1.18", std::nullopt, false},
      {Profile::Claude, "(2.1.18)", "2.1.18", true},
      {Profile::Claude, "02.1.18", std::nullopt, false},
      {Profile::Claude, "2.1.18-01", std::nullopt, false},
      {Profile::Claude, "2.1", std::nullopt, false},
      {Profile::Claude, "99999999999999999999.0.0", std::nullopt, false},
      {Profile::Codex, "codex-cli 0.145.0", "0.145.0", true},
      {Profile::Codex, "codex-cli 0.144.9", "0.144.9", false},
      {Profile::Codex, "1.0.0", "1.0.0", true},
      {Profile::Gemini, "0.35.0", "0.35.0", true},
      {Profile::Gemini, "0.34.2", "0.34.2", false},
      {Profile::Gemini, "1.0.0", "1.0.0", true},
      {Profile::Terminal, "5.9.0", "5.9.0", false},
  };
  for (const Case& c : cases) {
    const std::optional<ToolVersion> version = find_version(c.text);
    ASSERT_EQ(version.has_value(), c.found.has_value()) << c.text;
    if (!version) continue;
    EXPECT_EQ(std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                  std::to_string(version->patch),
              *c.found);
    EXPECT_EQ(meets_minimum(c.profile, *version), c.supported) << c.text;
  }
  // The pre-release and build parts are kept as separate strings.
  const std::optional<ToolVersion> full = parse_semver("1.2.3-rc.1+sha.abc");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build, "sha.abc");
}

TEST(Detection, CandidatesInOrderWithoutDuplicates) {
  DetectionSetup setup;
  setup.environment = [](const char* name) -> std::optional<std::string> {
    // The empty entry is skipped, the second "/a" is dropped, and "/b/" matches the system "/b",
    // so /b appears once. The order is: bare name, PATH entries, home directories, system
    // directories, then the application bundle.
    if (std::string(name) == "PATH") return "/a::/a:/b/";
    return std::nullopt;
  };
  setup.system_directories = {"/usr/local/bin", "/usr/bin", "/b"};
  EXPECT_EQ(detection_candidates(Profile::Codex, "/h", setup),
            (std::vector<std::string>{"codex", "/a/codex", "/b/codex", "/h/.local/bin/codex",
                                      "/h/bin/codex", "/h/.npm-global/bin/codex",
                                      "/h/.bun/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex",
                                      "/Applications/ChatGPT.app/Contents/Resources/codex"}));
  setup.environment = [](const char*) { return std::optional<std::string>(); };
  // With no PATH set, Claude still has eight fixed candidates.
  EXPECT_EQ(detection_candidates(Profile::Claude, "/h", setup).size(), 8u);
}

TEST(Detection, TerminalComesFromShell) {
  DetectionSetup setup;
  // The environment callback returns the shell for any name. Terminal counts as detected either
  // way; its version text is the shell's base name and its path the full value, and both are
  // absent without it.
  std::optional<std::string> shell = "/usr/bin/zsh";
  setup.environment = [&](const char*) { return shell; };
  CliDetection with_shell = detect_cli(Profile::Terminal, "/h", setup);
  EXPECT_TRUE(with_shell.detected);
  EXPECT_FALSE(with_shell.supported);
  EXPECT_EQ(with_shell.version_text, "zsh");
  EXPECT_EQ(with_shell.executable_path, "/usr/bin/zsh");
  shell.reset();
  CliDetection without = detect_cli(Profile::Terminal, "/h", setup);
  EXPECT_TRUE(without.detected);
  EXPECT_FALSE(without.version_text);
  EXPECT_FALSE(without.executable_path);
}

class FakeTools : public testing::FakeToolsTest {
 protected:
  void SetUp() override {
    FakeToolsTest::SetUp();
    // A short limit keeps the hanging cases fast.
    setup_.time_limit = 300ms;
  }
  CliDetection detect(Profile profile) {
    return detect_cli(profile, root_.path() / "home", setup_);
  }
};

TEST_F(FakeTools, WhatEachToolPrintsDecidesTheResult) {
  const std::string long_line = std::string(125, 'x') + " 2.1.18";
  struct Case {
    std::string name;
    std::string body;
    bool detected;
    bool supported;
    std::optional<std::string> text;
  };
  // Output on stderr counts. A non-zero exit means not detected, even after printing a valid
  // version. Three megabytes on each stream still read, and a tool silent past the limit is
  // detected but unsupported.
  const std::vector<Case> cases = {
      {"claude", "echo '2.1.18 (Claude Code)'", true, true, "2.1.18 (Claude Code)"},
      {"gemini", "echo 0.35.0 >&2", true, true, "0.35.0"},
      {"gemini", "printf '\\n  \\n0.35.0\\n'", true, true, "0.35.0"},
      {"codex", "echo 'codex-cli 0.145.0'; exit 1", false, false, std::nullopt},
      {"claude", "echo v2.1.18", true, false, "v2.1.18"},
      {"claude", "echo '" + long_line + "'", true, false, std::string(120, 'x')},
      {"claude", "printf '\\377 2.1.18\\n'", true, false, "claude version unavailable"},
      {"claude",
       "echo 2.1.18; /usr/bin/head -c 3000000 /dev/zero >&2; /usr/bin/head -c 3000000 /dev/zero",
       true, true, "2.1.18"},
      // Started but silent past the time limit: there, its version unknown.
      {"claude", "exec /bin/sleep 30", true, false, "claude version unavailable"},
      // More than the 64 KiB kept of a stream, in three-byte characters whose last one the cap
      // cuts in two (7 + 4n never reaches 65536 exactly): the version still reads.
      {"claude", "echo 2.1.18; /usr/bin/yes '\342\202\254' | /usr/bin/head -c 100000", true, true,
       "2.1.18"},
      {"claude", "echo 2.1.18; /usr/bin/yes '\342\202\254' | /usr/bin/head -c 100000 >&2", true,
       true, "2.1.18"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case gets a fresh directory, so an earlier script never answers for a later one.
    const std::string dir = "case" + std::to_string(index++);
    tool(dir, c.name, c.body);
    use_path({dir});
    const CliDetection got = detect(*parse_profile(c.name));
    EXPECT_EQ(got.detected, c.detected) << c.body;
    EXPECT_EQ(got.supported, c.supported) << c.body;
    EXPECT_EQ(got.version_text, c.text) << c.body;
    // Found through the search path, the executable is shown by its bare name.
    if (c.detected) {
      EXPECT_EQ(got.executable_path, c.name);
    }
  }
  // waitpid returning -1 with WNOHANG means no children are left, so every probe, the hung one
  // included, was reaped.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// The bare name resolves to the broken script first, so success comes from a directory entry. It
// is therefore reported by its full path rather than its bare name.
TEST_F(FakeTools, FailingAndHangingCandidatesPassTheSearchOn) {
  tool("broken", "claude", "echo 9.9.9; exit 1");
  tool("hung", "claude", "exec /bin/sleep 30");
  const fs::path good = tool("good", "claude", "echo 2.1.20");
  use_path({"broken", "hung", "good"});
  const CliDetection got = detect(Profile::Claude);
  EXPECT_TRUE(got.supported);
  EXPECT_EQ(got.version_text, "2.1.20");
  EXPECT_EQ(got.executable_path, good.string());
}

TEST_F(FakeTools, DirectoryListedTwiceIsProbedOnce) {
  // Each run appends a line, so counting lines counts the probes.
  const fs::path log = root_.path() / "runs";
  tool("once", "codex", "echo run >> '" + log.string() + "'; exit 1");
  use_path({"once", "once"});
  EXPECT_FALSE(detect(Profile::Codex).detected);
  std::ifstream in(log);
  int runs = 0;
  for (std::string line; std::getline(in, line);) ++runs;
  EXPECT_EQ(runs, 2);  // the bare name, then the directory's entry once
}

// Each tool waits until all three have started: probed one after another, the first would
// wait past its limit and be reported missing.
TEST_F(FakeTools, TheThreeToolsAreProbedAtTheSameTime) {
  // Each script polls up to 400 times at 10 ms intervals, about four seconds, for all three marker
  // files, so the limit is raised to 5 s.
  setup_.time_limit = 5s;
  const fs::path marks = root_.path() / "marks";
  fs::create_directories(marks);
  for (const std::string name : {"claude", "gemini", "codex"}) {
    tool("all", name,
         "/usr/bin/touch '" + (marks / name).string() +
             "'\nfor i in $(/usr/bin/seq 1 400); do\n"
             "  [ -e '" +
             (marks / "claude").string() + "' ] && [ -e '" + (marks / "gemini").string() +
             "' ] && [ -e '" + (marks / "codex").string() +
             "' ] && { echo 9.0.0; exit 0; }\n"
             "  /bin/sleep 0.01\ndone\nexit 1");
  }
  use_path({"all"});
  // The first three results must each be supported, which only happens if the scripts ran at the
  // same time; the fourth has no script written for it.
  const std::array<CliDetection, 4> all = detect_all(root_.path() / "home", setup_);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(all[i].supported) << i;
  EXPECT_TRUE(all[3].detected);
}

}  // namespace
}  // namespace thumbdeck
