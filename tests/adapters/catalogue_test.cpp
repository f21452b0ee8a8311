/*
 * Checks the adapter catalogue: a fixed-width FNV-1a fingerprint, profile-id parsing, per-profile
 * config and manifest paths under a home directory, home lookup from environment variables, and
 * manifest serialization and loading. The home lookup takes a callback, so each case supplies its
 * own variable map. Manifest cases write each text into a temporary home through AdapterHome. They
 * then check either a successful load or the exact error message.
 */
#include "adapters/catalogue.h"

#include <gtest/gtest.h>

#include "adapter_fixture.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;
using testing::AdapterHome;
using testing::write_file;

// The empty input yields the 64-bit FNV-1a offset basis. Every input, NUL and 0xFF bytes included,
// gives exactly sixteen lower-case hex digits.
TEST(Catalogue, FingerprintIsSixteenHexDigitsOfFnv1a) {
  EXPECT_EQ(fingerprint(""), "cbf29ce484222325");
  EXPECT_EQ(fingerprint("abc"), "e71fa2190541574b");
  EXPECT_EQ(fingerprint(std::string("\0\xff", 2)).size(), 16u);
}

TEST(Catalogue, ProfilesPathsAndHomeDirectory) {
  // Ids are lower-case and case-sensitive, so "Claude" is refused while "codex" parses.
  EXPECT_EQ(parse_profile_id("Claude").error(), "Unknown profile id: Claude");
  EXPECT_EQ(*parse_profile_id("codex"), Profile::Codex);
  const fs::path home = "/home/u";
  EXPECT_EQ(*config_path(Profile::Claude, home), "/home/u/.claude/keybindings.json");
  EXPECT_EQ(*config_path(Profile::Gemini, home), "/home/u/.gemini/keybindings.json");
  EXPECT_EQ(*config_path(Profile::Codex, home), "/home/u/.codex/config.toml");
  EXPECT_EQ(*manifest_path(Profile::Codex, home), "/home/u/.thumbdeck/adapters/codex.json");
  // Terminal has neither a config path nor a manifest path.
  EXPECT_FALSE(config_path(Profile::Terminal, home));
  EXPECT_FALSE(manifest_path(Profile::Terminal, home));

  struct Case {
    std::map<std::string, std::string> variables;
    std::string expected;  // the home, or the error
  };
  // HOME wins over USERPROFILE. A HOME set to an empty string counts as unset, and with neither
  // variable the result is the error text.
  const std::vector<Case> cases = {
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h"},
      {{{"USERPROFILE", "/u"}}, "/u"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u"},
      {{}, "Could not locate the user home directory"},
  };
  for (const Case& c : cases) {
    // An unset name yields nullopt, which is distinct from a variable set to the empty string.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.variables.find(name);
      if (it == c.variables.end()) return std::nullopt;
      return it->second;
    };
    Result<fs::path> home_dir = home_directory(lookup);
    // Both outcomes are turned into a string, so one expected field can hold either the path or
    // the error.
    EXPECT_EQ(home_dir ? home_dir->string() : home_dir.error(), c.expected);
  }
}

TEST(Manifest, WritesItsFixedLayout) {
  Manifest manifest;
  manifest.profile = "gemini";
  manifest.config_path = "/h/.gemini/keybindings.json";
  manifest.original_existed = false;
  manifest.installed_hash = "0123456789abcdef";
  // Members come in a fixed order with two-space indent, and a missing backup is written as null.
  EXPECT_EQ(*serialize_manifest(manifest),
            "{\n  \"version\": 1,\n  \"profile\": \"gemini\",\n  \"configPath\": "
            "\"/h/.gemini/keybindings.json\",\n  \"backupPath\": null,\n  \"originalExisted\": "
            "false,\n  \"installedHash\": \"0123456789abcdef\"\n}");
  manifest.backup_path = "/h/b";
  // A round trip through text must give back an equal manifest, now with a backup path set.
  EXPECT_EQ(*parse_manifest(*serialize_manifest(manifest)), manifest);
  // A config path that is not UTF-8 makes serialization fail.
  manifest.config_path = "/h/\xff";
  EXPECT_FALSE(serialize_manifest(manifest).ok());
}

TEST(Manifest, LoaderChecks) {
  AdapterHome home;
  const std::string config = home.config(Profile::Claude).string();
  const auto manifest_text = [&](const std::string& members) { return "{" + members + "}"; };
  const std::string rest = R"("originalExisted": false, "installedHash": "x")";
  // A wrong version, profile or configPath all produce this one shared message.
  const std::string mismatch = "Adapter manifest does not match this tool configuration.";
  struct Case {
    std::string text;
    std::string error;  // empty: loads
  };
  // Unknown members are ignored. A configPath that differs only by doubled slashes and "."
  // segments still matches. Version 300 is a type error because it exceeds eight bits, and
  // duplicate or missing fields are reported by name.
  const std::vector<Case> cases = {
      {manifest_text(R"("extra": [1], "version": 1, "profile": "claude", "configPath": ")" +
                     config + "\", " + rest),
       ""},
      {manifest_text(R"("version": 1, "profile": "claude", "configPath": ")" +
                     home.home().string() + "//.claude/./keybindings.json\", " + rest),
       ""},
      {manifest_text(R"("version": 2, "profile": "claude", "configPath": ")" + config + "\", " +
                     rest),
       mismatch},
      {manifest_text(R"("version": 1, "profile": "codex", "configPath": ")" + config + "\", " +
                     rest),
       mismatch},
      {manifest_text(R"("version": 1, "profile": "claude", "configPath": "/elsewhere.json", )" +
                     rest),
       mismatch},
      {manifest_text(R"("version": 300, "profile": "claude", "configPath": ")" + config + "\", " +
                     rest),
       "Adapter manifest is invalid: invalid type for `version`, expected an unsigned 8-bit "
       "integer"},
      {manifest_text(R"("version": 1, "version": 1, "profile": "claude", "configPath": ")" +
                     config + "\", " + rest),
       "Adapter manifest is invalid: duplicate field `version`"},
      {manifest_text(
           R"("version": 1, "profile": "claude", "originalExisted": true, "installedHash": "x")"),
       "Adapter manifest is invalid: missing field `configPath`"},
      {manifest_text(R"("version": 1, "profile": "claude", "configPath": 7, )" + rest),
       "Adapter manifest is invalid: invalid type for `configPath`, expected a string"},
      {"[]", "Adapter manifest is invalid: expected a JSON object"},
  };
  for (const Case& c : cases) {
    write_file(home.manifest(Profile::Claude), c.text);
    Result<Manifest> loaded = load_manifest(Profile::Claude, home.home());
    if (c.error.empty()) {
      ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error();
      // None of the loadable cases sets backupPath, so it loads as absent.
      EXPECT_FALSE(loaded->backup_path);
    } else {
      ASSERT_FALSE(loaded.ok()) << c.text;
      EXPECT_EQ(loaded.error(), c.error) << c.text;
    }
  }
  // Malformed JSON gives the "invalid" prefix followed by the parser's own text.
  write_file(home.manifest(Profile::Claude), "{");
  EXPECT_EQ(
      load_manifest(Profile::Claude, home.home()).error().rfind("Adapter manifest is invalid: ", 0),
      0u);
  // Once the file is removed, the error becomes the distinct "does not exist" message.
  std::filesystem::remove(home.manifest(Profile::Claude));
  EXPECT_EQ(load_manifest(Profile::Claude, home.home()).error(),
            "Adapter manifest does not exist.");
  EXPECT_EQ(load_manifest(Profile::Terminal, home.home()).error(),
            "Terminal does not have an adapter manifest");
}

}  // namespace
}  // namespace thumbdeck
