// Engine control commands through the real dispatcher, settings store and data directory.
#include "commands/engine_commands.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "application_fixture.h"

namespace thumbdeck {
namespace {

// Builds on `ApplicationTest`, which supplies `data_`, `start()` and `call()`. Several tests start
// the application more than once over the same data directory to check what was saved.
class EngineCommands : public testing::ApplicationTest {
 protected:
  Json settings_file() const {
    std::ifstream in(data_.path() / kSettingsFileName);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, a missing or unreadable file does not throw. The lookups that follow
    // then fail as mismatches instead of aborting the test.
    return Json::parse(text.str(), nullptr, false);
  }
};

TEST_F(EngineCommands, FreshSnapshotHasItsKeysInOrder) {
  auto app = start();
  const Reply reply = call(*app, "get_engine_state");
  ASSERT_TRUE(reply.ok);
  // Comparing the dump as text makes the key order part of what is checked, not just the values.
  EXPECT_EQ(reply.value.dump(),
            R"({"enabled":true,"activeProfile":"claude","activeAdapterMode":"native",)"
            R"("terminalVariant":"unknown",)"
            R"("availableProfiles":["claude","gemini","codex","terminal"],"automaticProfile":true,)"
            R"("savedTerminalVariant":"unknown"})");
}

TEST_F(EngineCommands, SetActiveProfileAcceptsOnlyExactIds) {
  auto app = start();
  // Covers wrong case, a leading space, a trailing space and an empty id. Ids are neither trimmed
  // nor case-folded, and the error repeats the text as received.
  for (const char* bad : {"Gemini", " gemini", "gemini ", ""}) {
    const Reply reply = call(*app, "set_active_profile", {{"profileId", bad}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(std::string("Unknown profile id: ") + bad));
  }
  // The refused ids left the profile at its default.
  EXPECT_EQ(app->engine()->copy_settings().active_profile, Profile::Claude);
  ::testing::internal::CaptureStdout();
  const Reply reply = call(*app, "set_active_profile", {{"profileId", "gemini"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🎮 Active profile set to: gemini\n");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value["activeProfile"], "gemini");
  EXPECT_EQ(app->engine()->copy_settings().active_profile, Profile::Gemini);
}

TEST_F(EngineCommands, SetEngineEnabledChangesOnlyTheFlag) {
  auto app = start();
  const Json before = call(*app, "get_engine_state").value;
  ::testing::internal::CaptureStdout();
  const Reply reply = call(*app, "set_engine_enabled", {{"enabled", false}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🎮 Mapping engine enabled: false\n");
  ASSERT_TRUE(reply.ok);
  // Starts from the earlier snapshot and changes only `enabled`, so any other field the command
  // touched would show as a difference.
  Json expected = before;
  expected["enabled"] = false;
  EXPECT_EQ(reply.value, expected);
  EXPECT_FALSE(app->engine()->copy_settings().enabled);
}

TEST_F(EngineCommands, TerminalVariantPersistsAcrossARestart) {
  {
    auto app = start();
    // These two changes are not written to the settings file, which is why the restarted
    // application below is back to claude and enabled.
    call(*app, "set_active_profile", {{"profileId", "codex"}});
    call(*app, "set_engine_enabled", {{"enabled", false}});
    EXPECT_EQ(call(*app, "set_terminal_variant", {{"variantId", "Zsh"}}).value,
              "Unknown terminal variant: Zsh");
    // Neither the refused variant nor the profile and enabled changes have created the file.
    EXPECT_FALSE(std::filesystem::exists(data_.path() / kSettingsFileName));
    ::testing::internal::CaptureStdout();
    const Reply reply = call(*app, "set_terminal_variant", {{"variantId", "zsh"}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "🎮 Terminal variant set to: zsh\n");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["terminalVariant"], "zsh");
    EXPECT_EQ(settings_file()["terminalVariant"], "zsh");
  }
  {
    // A new application on the same data directory reads the variant back, both as in effect and
    // as saved.
    auto app = start();
    const Json state = call(*app, "get_engine_state").value;
    EXPECT_EQ(state["terminalVariant"], "zsh");
    EXPECT_EQ(state["savedTerminalVariant"], "zsh");
    EXPECT_EQ(state["activeProfile"], "claude");
    EXPECT_EQ(state["enabled"], true);
    // "unknown" is a choice too, and is stored.
    ASSERT_TRUE(call(*app, "set_terminal_variant", {{"variantId", "unknown"}}).ok);
    EXPECT_EQ(settings_file()["terminalVariant"], "unknown");
  }
  auto app = start();
  EXPECT_EQ(call(*app, "get_engine_state").value["terminalVariant"], "unknown");
}

// The shell chosen is always saved; it takes effect unless Automatic is on and the last
// terminal showed a shell of its own.
TEST_F(EngineCommands, AChosenShellGivesWayToADetectedOneUnderAutomatic) {
  const Detection zsh{Profile::Terminal, TerminalVariant::Zsh, "zsh", "xterm"};
  const Detection claude{Profile::Claude, TerminalVariant::Unknown, "claude", "xterm"};
  struct Case {
    const char* name;
    bool automatic;
    std::optional<Detection> last_terminal;
    const char* profile;
    const char* in_effect;
  };
  // Only the first case has Automatic on with a shell in the last terminal. It switches to the
  // terminal profile with the detected zsh, and every other case keeps claude with the chosen bash
  // in effect.
  const Case cases[] = {
      {"a shell detected", true, zsh, "terminal", "zsh"},
      {"a tool detected", true, claude, "claude", "bash"},
      {"no terminal seen yet", true, std::nullopt, "claude", "bash"},
      {"Automatic off beside a detected shell", false, zsh, "claude", "bash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file gives every case the same fresh start.
    std::filesystem::remove(data_.path() / kSettingsFileName);
    auto app = start();
    // Seeds the focus record with the case's last terminal before Automatic is set.
    app->focus().set({7, c.last_terminal, c.last_terminal});
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(call(*app, "set_automatic_profile", {{"enabled", c.automatic}}).ok);
    const Reply reply = call(*app, "set_terminal_variant", {{"variantId", "bash"}});
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["activeProfile"], c.profile);
    EXPECT_EQ(reply.value["terminalVariant"], c.in_effect);
    EXPECT_EQ(reply.value["savedTerminalVariant"], "bash");
    EXPECT_EQ(reply.value["automaticProfile"], c.automatic);
    EXPECT_EQ(settings_file()["terminalVariant"], "bash");
    // A later read returns the same record as the reply to the change.
    EXPECT_EQ(call(*app, "get_engine_state").value, reply.value);
  }
}

TEST_F(EngineCommands, TheVariantKeyLeavesThePagesKeysAlone) {
  // Seeds keys that belong to other parts of the settings file, so the test can check that the
  // save merges into the file instead of replacing it.
  std::ofstream(data_.path() / kSettingsFileName)
      << R"({"aiSettings": {"model": "x"}, "telemetryEnabled": false})";
  auto app = start();
  ASSERT_TRUE(call(*app, "set_terminal_variant", {{"variantId", "bash"}}).ok);
  const Json file = settings_file();
  EXPECT_EQ(file["aiSettings"], Json({{"model", "x"}}));
  EXPECT_EQ(file["telemetryEnabled"], false);
  EXPECT_EQ(file["terminalVariant"], "bash");
}

// Root writes through directory permissions; the call runs on a thread without the
// capabilities that allow it, so the read-only directory refuses it as it would for a user.
void without_file_override(const std::function<void()>& body) {
  // Linux capabilities belong to each thread, so dropping them on a new thread leaves the test
  // thread's own capabilities untouched.
  std::thread thread([&] {
    // Only root holds the override capabilities, so other users run `body` unchanged.
    if (::geteuid() == 0) {
      // A version 3 header with pid 0 addresses the calling thread. Two data words cover
      // capability numbers 0 to 63.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2]{};
      ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // `cap / 32` picks the word and `cap % 32` the bit. For example, CAP_DAC_OVERRIDE is 1,
        // which clears bit 1 of word 0. Only the effective set is narrowed.
        data[cap / 32].effective &= ~(1u << (cap % 32));
      }
      ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    }
    // If `capget` or `capset` fails, the ASSERT returns from this lambda and `body` never runs.
    body();
  });
  // Joining before returning means anything `body` wrote through a reference is set when the
  // caller reads it.
  thread.join();
}

TEST_F(EngineCommands, SaveFailureLeavesTheEngineVariantUnchanged) {
  auto app = start();
  // Mode 0555 removes write permission for everyone, so the save cannot create or replace the
  // settings file.
  ASSERT_EQ(::chmod(data_.path().c_str(), 0555), 0);
  Reply reply;
  without_file_override([&] {
    reply = call(*app, "set_terminal_variant", {{"variantId", "powershell"}});
  });
  ::chmod(data_.path().c_str(), 0755);
  EXPECT_FALSE(reply.ok);
  // The step's sentence, then the file replacement's own description of the failure.
  const std::string text = reply.value.get<std::string>();
  EXPECT_EQ(text.rfind("Could not persist Terminal shell selection: ", 0), 0u) << text;
  EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
  // The engine keeps its old variant when the save fails.
  EXPECT_EQ(app->engine()->copy_settings().terminal_variant, TerminalVariant::Unknown);
  EXPECT_FALSE(std::filesystem::exists(data_.path() / kSettingsFileName));
  // The store keeps the value in memory; the next successful save writes it.
  auto store = app->stores().open(kSettingsFileName);
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->get("terminalVariant"), Json("powershell"));
}

TEST_F(EngineCommands, StoreThatCannotBeOpenedIsReported) {
  // No setup: the command opens the store itself, and the path is a directory.
  std::filesystem::create_directories(data_.path() / kSettingsFileName);
  // Built directly rather than through `start()`, so nothing has opened the settings store before
  // the command does.
  Application app(PlatformServices{}, sink_, data_.path());
  const Reply reply = call(app, "set_terminal_variant", {{"variantId", "zsh"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error_text().rfind("Could not open ThumbDeck settings: Could not read ", 0), 0u)
      << reply.error_text();
  EXPECT_EQ(app.engine()->copy_settings().terminal_variant, TerminalVariant::Unknown);
}

TEST_F(EngineCommands, RecordedAdapterModeShowsForTheActiveProfileOnly) {
  auto app = start();
  EngineShared& engine = *app->engine();
  // Modes are recorded per profile, but the state reports only the active profile's.
  record_adapter_mode(engine, Profile::Claude, AdapterMode::Optimized);
  record_adapter_mode(engine, Profile::Gemini, AdapterMode::Native);
  EXPECT_EQ(call(*app, "get_engine_state").value["activeAdapterMode"], "optimized");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(call(*app, "set_active_profile", {{"profileId", "gemini"}}).value["activeAdapterMode"],
            "native");
  // Codex has no recorded mode and reports "native".
  EXPECT_EQ(call(*app, "set_active_profile", {{"profileId", "codex"}}).value["activeAdapterMode"],
            "native");
  ::testing::internal::GetCapturedStdout();
  // Recording again replaces Claude's entry and leaves Gemini's as it was.
  record_adapter_mode(engine, Profile::Claude, AdapterMode::Native);
  EXPECT_EQ(engine.copy_settings().adapter_modes.at(Profile::Claude), AdapterMode::Native);
  EXPECT_EQ(engine.copy_settings().adapter_modes.at(Profile::Gemini), AdapterMode::Native);
}

TEST_F(EngineCommands, AutomaticAppliesTheLastTerminalUntilAProfileIsPinned) {
  const Detection bash{Profile::Terminal, TerminalVariant::Bash, "bash", "xterm"};
  {
    auto app = start();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(call(*app, "set_terminal_variant", {{"variantId", "zsh"}}).ok);
    // What the focus watcher found in the last terminal takes effect when Automatic is chosen;
    // the detected shell is not saved.
    app->focus().set({7, bash, bash});
    Reply reply = call(*app, "set_automatic_profile", {{"enabled", true}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    EXPECT_EQ(reply.value["activeProfile"], "terminal");
    EXPECT_EQ(reply.value["terminalVariant"], "bash");
    EXPECT_EQ(reply.value["automaticProfile"], true);
    // The file still holds the chosen zsh, not the detected bash.
    EXPECT_EQ(settings_file()["terminalVariant"], "zsh");
    // A hand-picked profile pins, with the saved shell.
    reply = call(*app, "set_active_profile", {{"profileId", "codex"}});
    EXPECT_EQ(reply.value["automaticProfile"], false);
    EXPECT_EQ(reply.value["terminalVariant"], "zsh");
    EngineSettings pinned = app->engine()->copy_settings();
    // `apply_detection` returns false once a profile is pinned, meaning a detection no longer
    // changes the settings.
    EXPECT_FALSE(apply_detection(pinned, bash));
    // Off, saved: a restart keeps it off.
    reply = call(*app, "set_automatic_profile", {{"enabled", false}});
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("🎮 Automatic profile: false\n"),
              std::string::npos);
    EXPECT_EQ(settings_file()["automaticProfile"], false);
  }
  {
    auto app = start();
    EXPECT_EQ(call(*app, "get_engine_state").value["automaticProfile"], false);
  }
  // A string where a boolean belongs is ignored on load, and Automatic falls back to on.
  std::ofstream(data_.path() / kSettingsFileName) << R"({"automaticProfile": "no"})";
  auto app = start();
  EXPECT_EQ(call(*app, "get_engine_state").value["automaticProfile"], true);
  // Read-only again, so the next save fails.
  ASSERT_EQ(::chmod(data_.path().c_str(), 0555), 0);
  Reply reply;
  without_file_override([&] { reply = call(*app, "set_automatic_profile", {{"enabled", false}}); });
  ::chmod(data_.path().c_str(), 0755);
  EXPECT_EQ(reply.error_text().rfind("Could not persist the automatic profile choice: ", 0), 0u)
      << reply.error_text();
  // The failed save leaves Automatic on in the engine.
  EXPECT_TRUE(app->engine()->copy_settings().automatic_profile);
}

TEST(ProfileIds, ParseErrorCarriesTheTextAsReceived) {
  EXPECT_EQ(*parse_profile_id("terminal"), Profile::Terminal);
  EXPECT_EQ(parse_profile_id("Claude").error(), "Unknown profile id: Claude");
  // The leading space is kept, which is why two spaces follow the colon.
  EXPECT_EQ(parse_profile_id(" codex").error(), "Unknown profile id:  codex");
}

}  // namespace
}  // namespace thumbdeck
