// Binding removal: what goes, what stays, and every error text.
#include "adapters/binding_removal.h"

#include <gtest/gtest.h>

#include <string>

#include "adapters/binding_plan.h"
#include "formats/json_text.h"

namespace thumbdeck {
namespace {

// Runs removal and records a failure that carries the adapter's error text. On failure it returns
// an empty string, so the caller's comparison also fails instead of dereferencing an error result.
std::string remove_ok(Profile profile, std::string_view current,
                      std::optional<std::string_view> preinstall = std::nullopt) {
  auto removed = remove_bindings(profile, current, preinstall);
  EXPECT_TRUE(removed.ok()) << removed.error();
  return removed.ok() ? *removed : std::string();
}

// Produces the text an installation would write for this input. A plan that reports conflicts also
// fails the expectation, so removal cases always start from a clean install.
std::string planned(Profile profile, std::string_view input) {
  auto plan = plan_bindings(profile, input);
  EXPECT_TRUE(plan.ok() && plan->conflicts.empty());
  return plan.ok() ? plan->content : std::string();
}

// Starting from an empty file, removal does not give back empty text. Gemini is left with an empty
// array, Codex with empty editor and global tables, and Claude with its $docs and $schema members
// plus three context blocks whose bindings are empty.
TEST(BindingRemoval, UndoesAFreshInstallation) {
  EXPECT_EQ(remove_ok(Profile::Gemini, planned(Profile::Gemini, "")), "[\n]");
  EXPECT_EQ(remove_ok(Profile::Codex, planned(Profile::Codex, "")),
            "tui = { keymap = { editor = {}, global = {} } }\n");
  EXPECT_EQ(remove_ok(Profile::Claude, planned(Profile::Claude, "")),
            "{\n  \"$docs\": \"https://code.claude.com/docs/en/keybindings\",\n"
            "  \"$schema\": \"https://www.schemastore.org/claude-code-keybindings.json\",\n"
            "  \"bindings\": [\n"
            "    {\n      \"bindings\": {},\n      \"context\": \"Chat\"\n    },\n"
            "    {\n      \"bindings\": {},\n      \"context\": \"Global\"\n    },\n"
            "    {\n      \"bindings\": {},\n      \"context\": \"Task\"\n    }\n"
            "  ]\n}");
}

// Each input serves as both the installed file's source and the preinstall text. Its comments,
// tabs, trailing commas and compact spacing must therefore come back byte for byte.
TEST(BindingRemoval, GivesBackTheTextOfTypicalFilesExactly) {
  for (const std::string input :
       {"[\n  {\"key\": \"ctrl+x\", \"command\": \"app.quit\"} // mine\n]\n",
        "[\n\t{\n\t\t\"key\": \"ctrl+x\",\n\t\t\"command\": \"app.quit\",\n\t},\n]",
        "[{\"key\":\"ctrl+x\",\"command\":\"app.quit\"}]"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(remove_ok(Profile::Gemini, planned(Profile::Gemini, input), input), input);
  }
  // The Codex round trip is not exact: the install's `[tui.keymap]` table with an empty `global`
  // stays, ahead of the user's own editor table.
  const std::string codex = "[tui.keymap.editor]\nmove_left = \"ctrl-b\"\n";
  EXPECT_EQ(remove_ok(Profile::Codex, planned(Profile::Codex, codex), codex),
            "[tui.keymap]\nglobal = {}\n" + codex);
}

// Rows that were already present before installation survive removal, even when their command is
// one the adapter itself binds.
TEST(BindingRemoval, KeepsWhatTheUserHadBeforeInstallation) {
  const std::string claude =
      R"({"bindings": [{"context": "Chat", "bindings": {"alt+shift+n": "chat:newline"}}]})";
  const auto claude_after =
      parse_strict_json(remove_ok(Profile::Claude, planned(Profile::Claude, claude), claude));
  EXPECT_EQ((*claude_after)["bindings"][0]["bindings"],
            nlohmann::json({{"alt+shift+n", "chat:newline"}}));

  const std::string gemini = R"([{"key": "f15", "command": "app.showMoreLines"}])";
  EXPECT_EQ(remove_ok(Profile::Gemini, planned(Profile::Gemini, gemini), gemini), gemini);

  // The editor table's insert_newline row existed before install, so it stays; open_transcript was
  // only added by the install, so it must be gone.
  const std::string codex = "[tui.keymap.editor]\ninsert_newline = \"f13\"\n";
  const std::string codex_after = remove_ok(Profile::Codex, planned(Profile::Codex, codex), codex);
  EXPECT_NE(codex_after.find("insert_newline = \"f13\""), std::string::npos) << codex_after;
  EXPECT_EQ(codex_after.find("open_transcript"), std::string::npos) << codex_after;
}

// With no preinstall text, every entry whose key and command match is removed, including one with
// an extra "note" member. The separators are rewritten so the one remaining entry stays valid.
TEST(BindingRemoval, TakesOutEveryCopyOfAGeminiBinding) {
  const std::string current =
      "[\n  {\"key\": \"f13\", \"command\": \"input.newline\"},\n  {\"key\": \"a\", \"command\": "
      "\"b\"},\n  {\"key\": \"f13\", \"command\": \"input.newline\", \"note\": 1}\n]";
  EXPECT_EQ(remove_ok(Profile::Gemini, current), "[\n  {\"key\": \"a\", \"command\": \"b\"}\n]");
}

// Removal takes only exact rows. Here the Global block keeps chat:newline, which is not one of its
// rows, and loses app:toggleTodos.
TEST(BindingRemoval, LeavesBindingsThatAreNotExactlyARow) {
  const std::string claude =
      R"({"bindings": [{"context": "Global", "bindings": {"alt+shift+n": "chat:newline", "alt+shift+t": "app:toggleTodos"}}]})";
  const auto claude_after = parse_strict_json(remove_ok(Profile::Claude, claude));
  EXPECT_EQ((*claude_after)["bindings"][0]["bindings"],
            nlohmann::json({{"alt+shift+n", "chat:newline"}}));

  // Neither entry here matches one of the adapter's rows exactly; the first, for instance, is
  // given as an array rather than a plain string. The file must come back unchanged.
  const std::string codex =
      "[tui.keymap.editor]\ninsert_newline = [\"f13\"]\n[tui.keymap.global]\nopen_transcript = "
      "\"f16\"\n";
  EXPECT_EQ(remove_ok(Profile::Codex, codex), codex);

  // Key and command compare exactly and case-sensitively, so "input.newline2" and "F13" are both
  // left in place.
  const std::string gemini =
      R"([{"key": "f13", "command": "input.newline2"}, {"key": "F13", "command": "input.newline"}])";
  EXPECT_EQ(remove_ok(Profile::Gemini, gemini), gemini);
}

// Comments never go with a removed entry. A trailing comment on the removed line is kept on a line
// of its own, where the entry used to be.
TEST(BindingRemoval, CommentsStayInGeminiAndCodexFiles) {
  const std::string gemini =
      "// top\n[\n  // ours\n  {\"key\": \"f13\", \"command\": \"input.newline\"}, // same line\n"
      "  /* other */ {\"key\": \"a\", \"command\": \"b\"}\n]\n";
  EXPECT_EQ(remove_ok(Profile::Gemini, gemini),
            "// top\n[\n  // ours\n  // same line\n  /* other */ {\"key\": \"a\", \"command\": "
            "\"b\"}\n]\n");
  const std::string codex =
      "# top\n[tui.keymap.editor]\n# ours\ninsert_newline = \"f13\" # same line\nx = 1\n";
  EXPECT_EQ(remove_ok(Profile::Codex, codex),
            "# top\n[tui.keymap.editor]\n# ours\n# same line\nx = 1\n");
}

// Only the start of each message is compared, since parser details follow the colon. Empty Gemini
// text is not a parse error but fails the array check, while empty Claude text fails to parse.
TEST(BindingRemovalErrors, EveryFailureHasItsText) {
  const struct {
    Profile profile;
    std::string current;
    std::string preinstall;
    std::string error;  // the start of the text when it ends in "{error}"
  } cases[] = {
      {Profile::Terminal, "", "", "Terminal uses native bindings and has no adapter"},
      {Profile::Claude, "{\"bindings\": []}", "{",
       "Original Claude keybindings are not valid JSON: "},
      {Profile::Claude, "", "", "Claude keybindings are not valid JSON: "},
      {Profile::Claude, "[]", "", "Claude keybindings must be a JSON object"},
      {Profile::Claude, "{}", "", "Claude `bindings` must be an array"},
      {Profile::Claude, "{\"bindings\": 1}", "", "Claude `bindings` must be an array"},
      {Profile::Gemini, "[]", "\xFF", "Original Gemini keybindings are not UTF-8: "},
      {Profile::Gemini, "[]", "[,", "Original Gemini keybindings are not valid JSONC: "},
      {Profile::Gemini, "[\xFE]", "", "Gemini keybindings are not UTF-8: "},
      {Profile::Gemini, "[1 /", "", "Gemini keybindings are not valid JSONC: "},
      {Profile::Gemini, "", "", "Gemini keybindings must be a JSONC array"},
      {Profile::Gemini, "{}", "", "Gemini keybindings must be a JSONC array"},
      {Profile::Codex, "", "\xFF", "Original Codex config is not UTF-8: "},
      {Profile::Codex, "", "a =", "Original Codex config is not valid TOML: "},
      {Profile::Codex, "\xFF", "", "Codex config is not UTF-8: "},
      {Profile::Codex, "[a]\n[a]\n", "", "Codex config is not valid TOML: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " / " + c.preinstall);
    auto removed = remove_bindings(c.profile, c.current, c.preinstall);
    ASSERT_FALSE(removed.ok());
    // Compares only the prefix of the same length as the expected text.
    EXPECT_EQ(removed.error().substr(0, c.error.size()), c.error) << removed.error();
  }
}

// Preinstall text of the wrong shape protects nothing: a Claude array, or a lone Gemini object,
// leaves the matching rows to be removed. The Claude result is compared as compact JSON, in which
// the object's keys come out sorted.
TEST(BindingRemoval, NonObjectOrNonArrayPreinstallContentHoldsNothing) {
  const std::string claude =
      R"({"bindings": [{"context": "Chat", "bindings": {"alt+shift+n": "chat:newline"}}]})";
  EXPECT_EQ(parse_strict_json(remove_ok(Profile::Claude, claude, "[1]"))->dump(),
            R"({"bindings":[{"bindings":{},"context":"Chat"}]})");
  EXPECT_EQ(remove_ok(Profile::Gemini, R"([{"key": "f13", "command": "input.newline"}])",
                      "{\"key\": \"f13\", \"command\": \"input.newline\"}"),
            "[]");
}

}  // namespace
}  // namespace thumbdeck
