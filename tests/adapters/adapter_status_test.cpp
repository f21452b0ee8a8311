/*
 * Checks what adapter status reporting returns for each profile, on a temporary AdapterHome. The
 * AdapterStatuses fixture wires AdapterCommands to the home's environment and launcher, and
 * collects every mode the commands report through record_mode into recorded_. status() skips the
 * commands and calls detection and compute_adapter_status directly. The tests pin the JSON shape
 * and key order, the capability state and message that follow from the detected version and the
 * config file, the installed and repairable states around an install, and that only successful
 * commands record a mode.
 */
#include "adapters/adapter_status.h"

#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "adapters/adapter_commands.h"
#include "adapters/adapter_flows.h"
#include "tool_cases.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using testing::AdapterHome;
using testing::read_file;
using testing::tool_cases;
using testing::ToolCase;
using testing::write_file;

class AdapterStatuses : public ::testing::Test {
 protected:
  // Each call builds a new AdapterCommands, but all of them push into the same recorded_ through
  // the captured this. A test can therefore compare recorded_ after calls made on any of them.
  AdapterCommands commands() {
    AdapterCommandSetup setup;
    setup.environment = home_.environment();
    setup.processes = home_.launcher();
    setup.system_directories = {};
    // The mode is stored as its id string, so expectations compare plain text such as "native"
    // rather than enum values.
    setup.record_mode = [this](Profile profile, AdapterMode mode) {
      recorded_.emplace_back(profile, std::string(adapter_mode_id(mode)));
    };
    return AdapterCommands(std::move(setup));
  }
  // Runs detect_cli with the home's detection setup and feeds the result to
  // compute_adapter_status. No command is involved, so nothing is added to recorded_.
  AdapterStatus status(Profile profile) {
    return compute_adapter_status(profile, home_.home(),
                                  detect_cli(profile, home_.home(), home_.flow_setup().detection));
  }
  std::string profile_arg(Profile profile) { return std::string(profile_id(profile)); }

  AdapterHome home_;
  std::vector<std::pair<Profile, std::string>> recorded_;
};

TEST_F(AdapterStatuses, WithNoToolsInstalled) {
  Result<Json> all = commands().get_statuses(false);
  ASSERT_TRUE(all.ok()) << all.error();
  // There is one entry per profile in kAllProfiles order. The loop covers only the first three;
  // the terminal entry has fixed content and is checked whole below.
  ASSERT_EQ(all->size(), 4u);
  const char* const ids[] = {"claude", "gemini", "codex", "terminal"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& s = (*all)[i];
    EXPECT_EQ(s["profile"], ids[i]);
    EXPECT_EQ(s["detected"], false);
    EXPECT_EQ(s["mode"], "native");
    EXPECT_EQ(s["capabilityState"], "native");
    EXPECT_EQ(s["capabilities"], Json::array({"native-mapping"}));
    EXPECT_EQ(s["message"],
              "CLI not detected in PATH or common user install locations. Native mappings remain "
              "available; optimized installation is disabled.");
    // ids[i] and kAllProfiles[i] must list the profiles in the same order for this path to match.
    EXPECT_EQ(s["configPath"], home_.config(kAllProfiles[i]).string());
    EXPECT_FALSE(s["preview"].empty());  // planned from empty content
  }
  // Comparing the dump text pins the key order, the null backupPath, the empty configPath and the
  // empty arrays in one assertion.
  EXPECT_EQ((*all)[3].dump(),
            R"({"profile":"terminal","mode":"native","supported":false,"detected":true,)"
            R"("version":"zsh","executablePath":"/bin/zsh","capabilityState":"native",)"
            R"("capabilities":["native-shell"],"installed":false,"repairable":false,)"
            R"("configPath":"","backupPath":null,"preview":[],"conflicts":[],)"
            R"("message":"Terminal already uses the universal native mapping."})");
  // get_statuses records one mode per profile in list order, and every one is native because
  // nothing is installed.
  const std::vector<std::pair<Profile, std::string>> expected = {{Profile::Claude, "native"},
                                                                 {Profile::Gemini, "native"},
                                                                 {Profile::Codex, "native"},
                                                                 {Profile::Terminal, "native"}};
  EXPECT_EQ(recorded_, expected);
}

TEST_F(AdapterStatuses, KeysInTheirFixedOrder) {
  home_.install_all_tools();
  Result<Json> all = commands().get_statuses(false);
  ASSERT_TRUE(all.ok());
  std::vector<std::string> keys;
  // Keys are collected in the order items() yields them, so this test fails if the serializer
  // reorders or renames any member.
  for (const auto& [key, value] : (*all)[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"profile", "mode", "supported", "detected", "version",
                                            "executablePath", "capabilityState", "capabilities",
                                            "installed", "repairable", "configPath", "backupPath",
                                            "preview", "conflicts", "message"}));
  EXPECT_EQ((*all)[0]["version"], "2.1.18 (Claude Code)");
  EXPECT_EQ((*all)[0]["executablePath"], "claude");
  EXPECT_EQ((*all)[0]["capabilities"], Json::array({"native-mapping", "optimized-bindings"}));
  EXPECT_EQ((*all)[0]["message"],
            "Native mode is active. Review the exact bindings before installing.");
}

TEST_F(AdapterStatuses, MessagesFollowTheFilesAndTheDetection) {
  home_.install_all_tools();
  // These override the versions set by install_all_tools: the codex string cannot be evaluated,
  // and the gemini one is older than the verified range.
  home_.install_tool("codex", "codex-cli v0.145.0");
  home_.install_tool("gemini", "0.34.2");
  const ToolCase& claude = tool_cases()[0];
  // The clash content keeps Claude's capability optimized, but it produces conflicts, so the
  // message asks for them to be resolved.
  write_file(home_.config(Profile::Claude), claude.clash);

  struct Case {
    Profile profile;
    std::string state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Profile::Claude, "optimized", "Resolve the listed conflicts before installing."},
      {Profile::Gemini, "fallback",
       "This CLI predates ThumbDeck's verified keybinding API. Native mappings remain available; "
       "update the CLI to enable optimized bindings."},
      {Profile::Codex, "fallback",
       "CLI detected, but its version could not be evaluated. Native mappings remain available; "
       "optimized installation is disabled."},
  };
  for (const Case& c : cases) {
    const AdapterStatus s = status(c.profile);
    EXPECT_EQ(s.capability_state, c.state) << profile_id(c.profile);
    EXPECT_EQ(s.message, c.message);
  }
  EXPECT_FALSE(status(Profile::Claude).conflicts.empty());

  // A file that cannot be parsed, and one that is a symbolic link.
  write_file(home_.config(Profile::Claude), "{oops");
  // A parse failure gives no preview and exactly one conflict, which doubles as the message. The
  // next check shows that the unreadable file is not rewritten.
  const AdapterStatus broken = status(Profile::Claude);
  EXPECT_TRUE(broken.preview.empty());
  ASSERT_EQ(broken.conflicts.size(), 1u);
  EXPECT_EQ(broken.message, broken.conflicts[0]);
  EXPECT_EQ(read_file(home_.config(Profile::Claude)), "{oops");
  fs::remove(home_.config(Profile::Claude));
  // The link points at a path that was never created. Status reports the link itself as both the
  // message and the only conflict.
  fs::create_symlink(home_.home() / "elsewhere", home_.config(Profile::Claude));
  const std::string link = "tool config is a symbolic link. ThumbDeck will not replace it: " +
                           home_.config(Profile::Claude).string();
  EXPECT_EQ(status(Profile::Claude).message, link);
  EXPECT_EQ(status(Profile::Claude).conflicts, std::vector<std::string>{link});
}

TEST_F(AdapterStatuses, InstalledAdapterStates) {
  home_.install_all_tools();
  // The later install_tool("gemini", ...) calls change this profile's status, so this case must be
  // the gemini profile.
  const ToolCase& tool = tool_cases()[1];
  const fs::path config = home_.config(tool.profile);
  write_file(config, tool.user_file);
  ASSERT_TRUE(install_adapter(tool.profile, home_.home(), home_.flow_setup()).ok());

  AdapterStatus s = status(tool.profile);
  EXPECT_EQ(s.mode, AdapterMode::Optimized);
  EXPECT_TRUE(s.installed);
  EXPECT_FALSE(s.repairable);
  // A backup exists because a user file was in place before the install.
  EXPECT_TRUE(s.backup_path);

  // Adding one trailing space makes the file differ from what install wrote. Status then drops to
  // Native and offers repair.
  write_file(config, read_file(config) + " ");  // even whitespace counts as an edit
  s = status(tool.profile);
  EXPECT_EQ(s.mode, AdapterMode::Native);
  EXPECT_TRUE(s.repairable);
  EXPECT_EQ(s.message,
            "The config changed after installation. Native mode is active; removal will preserve "
            "unrelated edits.");

  // With a version outside the verified table, the installed bindings give fallback. The file is
  // still edited from the earlier step, yet repair is not offered.
  home_.install_tool("gemini", "0.34.9");
  s = status(tool.profile);
  EXPECT_EQ(s.mode, AdapterMode::Native);
  EXPECT_EQ(s.capability_state, "fallback");
  EXPECT_FALSE(s.repairable);
  EXPECT_EQ(s.message,
            "Bindings are installed, but this CLI version is outside ThumbDeck's verified "
            "capability table. Native mode is active until the CLI is updated or the adapter is "
            "migrated.");

  // Without its manifest the adapter reads as not installed; the bindings are still there.
  home_.install_tool("gemini", "0.35.0");
  // Without the manifest nothing ties the bindings to an install. No backup is reported, and the
  // bindings already in the file raise no conflicts while the preview still lists all six.
  fs::remove(home_.manifest(tool.profile));
  s = status(tool.profile);
  EXPECT_FALSE(s.installed);
  EXPECT_FALSE(s.backup_path);
  EXPECT_TRUE(s.conflicts.empty());
  EXPECT_EQ(s.preview.size(), 6u);
}

TEST_F(AdapterStatuses, CommandsRecordTheModeTheyReturn) {
  home_.install_all_tools();
  AdapterCommands adapter = commands();
  for (const Profile profile : {Profile::Claude, Profile::Gemini, Profile::Codex}) {
    SCOPED_TRACE(std::string(profile_id(profile)));
    // Cleared for each profile, so the comparison below sees exactly the install and restore of
    // this profile.
    recorded_.clear();
    Result<Json> installed = adapter.install(profile_arg(profile));
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ((*installed)["mode"], "optimized");
    EXPECT_EQ((*installed)["installed"], true);
    Result<Json> restored = adapter.restore(profile_arg(profile));
    ASSERT_TRUE(restored.ok()) << restored.error();
    EXPECT_EQ((*restored)["mode"], "native");
    EXPECT_EQ((*restored)["installed"], false);
    const std::vector<std::pair<Profile, std::string>> expected = {{profile, "optimized"},
                                                                   {profile, "native"}};
    EXPECT_EQ(recorded_, expected);
  }

  // Errors record nothing.
  recorded_.clear();
  // Codex was restored in the loop, so it has no manifest left to repair.
  EXPECT_EQ(adapter.repair(profile_arg(Profile::Codex)).error(),
            "Adapter manifest does not exist.");
  EXPECT_EQ(adapter.install("vim").error(), "Unknown profile id: vim");
  EXPECT_TRUE(recorded_.empty());

  // The adapter was built before this erase, and both calls are still expected to fail. So the
  // missing HOME is seen at call time, before any profile work or recording.
  home_.variables().erase("HOME");
  EXPECT_EQ(adapter.get_statuses(false).error(), "Could not locate the user home directory");
  EXPECT_EQ(adapter.install(profile_arg(Profile::Claude)).error(),
            "Could not locate the user home directory");
}

}  // namespace
}  // namespace thumbdeck
