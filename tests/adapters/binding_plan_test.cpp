// Binding plans for the three tools: the cases that decide what gets written, every error text,
// and the properties every plan must have over the corpus and generated files.
#include "adapters/binding_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "formats/json_text.h"
#include "generated_inputs.h"
#include "plan_properties.h"

namespace thumbdeck {
namespace {

using Strings = std::vector<std::string>;

// On failure this records a non-fatal error and returns an empty plan. Later expectations then
// fail instead of dereferencing an error result.
BindingPlan plan_ok(Profile profile, std::string_view input) {
  auto plan = plan_bindings(profile, input);
  EXPECT_TRUE(plan.ok()) << plan.error();
  return plan.ok() ? std::move(*plan) : BindingPlan{};
}

// The rows are in table order, one line per binding: context, chord, arrow, command. A test that
// drops rows slices this list from the front.
const Strings kClaudePreview = {
    "Chat: alt+shift+n \u2192 chat:newline", "Global: alt+shift+t \u2192 app:toggleTodos",
    "Global: alt+shift+o \u2192 app:toggleTranscript", "Task: alt+shift+b \u2192 task:background",
    "Chat: alt+shift+m \u2192 chat:cycleMode"};
// Six rows, one per key from f13 to f18, in the order kGeminiBindings lists them.
const Strings kGeminiPreview = {
    "f13 \u2192 input.newline",        "f14 \u2192 app.showFullTodos",
    "f15 \u2192 app.showMoreLines",    "f16 \u2192 background.toggleList",
    "f17 \u2192 app.showErrorDetails", "f18 \u2192 app.cycleApprovalMode"};
// Codex rows name the full dotted path and the TOML value written there.
const Strings kCodexPreview = {"tui.keymap.editor.insert_newline = \"f13\"",
                               "tui.keymap.global.open_transcript = \"f15\""};

// ---- Claude Code ----

TEST(ClaudePlan, AbsentFileGetsTheSkeletonWithBlocksInFirstUseOrder) {
  // For empty input the object members come out sorted, and so do the chords within a block (m
  // before n). The blocks follow the first use of each context in kClaudePreview: Chat, Global,
  // Task.
  const BindingPlan plan = plan_ok(Profile::Claude, "");
  EXPECT_EQ(
      plan.content,
      "{\n"
      "  \"$docs\": \"https://code.claude.com/docs/en/keybindings\",\n"
      "  \"$schema\": \"https://www.schemastore.org/claude-code-keybindings.json\",\n"
      "  \"bindings\": [\n"
      "    {\n      \"bindings\": {\n        \"alt+shift+m\": \"chat:cycleMode\",\n"
      "        \"alt+shift+n\": \"chat:newline\"\n      },\n      \"context\": \"Chat\"\n    },\n"
      "    {\n      \"bindings\": {\n        \"alt+shift+o\": \"app:toggleTranscript\",\n"
      "        \"alt+shift+t\": \"app:toggleTodos\"\n      },\n      \"context\": \"Global\"\n"
      "    },\n"
      "    {\n      \"bindings\": {\n        \"alt+shift+b\": \"task:background\"\n      },\n"
      "      \"context\": \"Task\"\n    }\n"
      "  ]\n"
      "}");
  EXPECT_EQ(plan.preview, kClaudePreview);
  EXPECT_TRUE(plan.conflicts.empty());
}

TEST(ClaudePlan, ChordBoundToAnotherCommandInAnyContextIsAConflict) {
  const std::string input =
      R"({"bindings": [{"context": "Global", "bindings": {"alt+shift+n": "app:other"}}]})";
  // The clash is in Global while the row targets Chat, so conflicts are looked up across all
  // contexts. A plan with a conflict leaves the text as it was and drops only that row from the
  // preview.
  const BindingPlan plan = plan_ok(Profile::Claude, input);
  EXPECT_EQ(plan.conflicts, Strings{"alt+shift+n is already bound in Claude context Global"});
  EXPECT_EQ(plan.preview, Strings(kClaudePreview.begin() + 1, kClaudePreview.end()));
  EXPECT_EQ(plan.content, input);
}

TEST(ClaudePlan, ConflictNamesUnknownContextAndAnyNonStringCommand) {
  const std::string input =
      R"({"bindings": [{"context": 3, "bindings": {"alt+shift+b": null}}, {"bindings": {"alt+shift+m": ["chat:cycleMode"]}}]})";
  // A non-string context and a missing context are both named "unknown". Null and array commands
  // count as a different command, so both chords conflict.
  const BindingPlan plan = plan_ok(Profile::Claude, input);
  EXPECT_EQ(plan.conflicts, (Strings{"alt+shift+b is already bound in Claude context unknown",
                                     "alt+shift+m is already bound in Claude context unknown"}));
}

TEST(ClaudePlan, SameCommandInAnotherContextIsNoConflictAndStillGoesToItsContext) {
  const BindingPlan plan = plan_ok(
      Profile::Claude,
      R"({"bindings": [{"context": "Global", "bindings": {"alt+shift+n": "chat:newline"}}]})");
  // The existing Global entry stays at index 0, and a new Chat block is appended at index 1
  // holding the same chord. That chord therefore appears in two contexts.
  EXPECT_TRUE(plan.conflicts.empty());
  const auto root = parse_strict_json(plan.content);
  ASSERT_TRUE(root.ok());
  EXPECT_EQ((*root)["bindings"][0]["bindings"]["alt+shift+n"], "chat:newline");
  EXPECT_EQ((*root)["bindings"][1]["context"], "Chat");
  EXPECT_EQ((*root)["bindings"][1]["bindings"]["alt+shift+n"], "chat:newline");
}

TEST(ClaudePlan, RewritesMemberOrderAndFormattingEvenWithNothingToAdd) {
  const std::string input =
      R"({"bindings":[{"context":"Chat","bindings":{"alt+shift+n":"chat:newline","alt+shift+m":"chat:cycleMode"}},)"
      R"({"context":"Global","bindings":{"alt+shift+t":"app:toggleTodos","alt+shift+o":"app:toggleTranscript"}},)"
      R"({"context":"Task","bindings":{"alt+shift+b":"task:background"}}],"z":1.50,"a":true})";
  const BindingPlan plan = plan_ok(Profile::Claude, input);
  EXPECT_NE(plan.content, input);
  // The 17 characters are the opening brace, a newline, two spaces, "a": true, a comma, a newline
  // and two spaces. Members are sorted, two-space indented, and 1.50 is reprinted as 1.5.
  EXPECT_EQ(plan.content.substr(0, 17), "{\n  \"a\": true,\n  ");
  EXPECT_NE(plan.content.find("\"z\": 1.5\n}"), std::string::npos);
  EXPECT_EQ(plan.preview, kClaudePreview);
}

TEST(ClaudePlan, AddsBindingsMemberAndReusesTheFirstBlockOfAContext) {
  const BindingPlan plan = plan_ok(
      Profile::Claude,
      R"({"bindings": [{"context": "Chat"}, {"context": "Chat", "bindings": {"ctrl+e": "x"}}, {"context": "Chat", "bindings": {}}]})");
  const auto root = parse_strict_json(plan.content);
  ASSERT_TRUE(root.ok());
  // Object comparison ignores member order, so only the set of chords in the block at index 1 is
  // checked. The block at index 0 has no bindings member; the empty one at index 2 is left empty.
  EXPECT_EQ(
      (*root)["bindings"][1]["bindings"],
      nlohmann::json(
          {{"ctrl+e", "x"}, {"alt+shift+n", "chat:newline"}, {"alt+shift+m", "chat:cycleMode"}}));
  EXPECT_EQ((*root)["bindings"][2]["bindings"], nlohmann::json::object());
  // A root with no bindings member still plans every row.
  EXPECT_EQ(plan_ok(Profile::Claude, "{}").preview, kClaudePreview);
}

// ---- Gemini CLI ----

TEST(GeminiPlan, KeepsEveryComment) {
  const std::string input =
      "// mine\n[\n  /* quit */ {\"key\": \"ctrl+x\", \"command\": \"app.quit\"} // same line\n"
      "  // tail\n]\n// after\n";
  const BindingPlan plan = plan_ok(Profile::Gemini, input);
  for (const char* comment : {"// mine", "/* quit */", "// same line", "// tail", "// after"}) {
    EXPECT_NE(plan.content.find(comment), std::string::npos) << comment;
  }
  // check_kept returns no value when the input survives in the output; true lets an added comma
  // count as kept.
  EXPECT_FALSE(sample::check_kept(input, plan.content, /*allow_comma=*/true).has_value());
  EXPECT_EQ(plan.preview, kGeminiPreview);
}

TEST(GeminiPlan, KeyWithoutCommandIsBoundToAnUnknownCommand) {
  const std::string input =
      R"([{"key": "f13"}, {"key": "f14", "command": "other"}, {"key": "f15", "command": 7}])";
  const BindingPlan plan = plan_ok(Profile::Gemini, input);
  // Both the missing command and the numeric command read as unknown. With f13 to f15 taken, the
  // preview starts at the fourth row and the content is unchanged.
  EXPECT_EQ(plan.conflicts, (Strings{"f13 is already bound to an unknown command in Gemini",
                                     "f14 is already bound to other in Gemini",
                                     "f15 is already bound to an unknown command in Gemini"}));
  EXPECT_EQ(plan.preview, Strings(kGeminiPreview.begin() + 3, kGeminiPreview.end()));
  EXPECT_EQ(plan.content, input);
}

TEST(GeminiPlan, FileHoldingAllBindingsComesBackIdentical) {
  // The input uses single quotes, an unquoted key, trailing commas and a comment. Because every
  // row is already present, the text must come back byte for byte.
  std::string input = "[ // all six\n";
  for (const GeminiBinding& row : kGeminiBindings) {
    input +=
        "  {'command': '" + std::string(row.command) + "', key: '" + std::string(row.key) + "'},\n";
  }
  input += "]";
  const BindingPlan plan = plan_ok(Profile::Gemini, input);
  EXPECT_EQ(plan.content, input);
  EXPECT_EQ(plan.preview, kGeminiPreview);
}

TEST(GeminiPlan, SameBindingEarlierDoesNotHideALaterConflict) {
  const BindingPlan plan = plan_ok(
      Profile::Gemini,
      R"([{"key": "f13", "command": "input.newline"}, {"key": "f13", "command": "x"}, {"key": "f14", "command": "\ud800"}])");
  // The unreadable third element is skipped, so f14 is free.
  EXPECT_EQ(plan.conflicts, Strings{"f13 is already bound to x in Gemini"});
  // Only f13 conflicts, so every other row is still previewed.
  EXPECT_EQ(plan.preview, Strings(kGeminiPreview.begin() + 1, kGeminiPreview.end()));
}

TEST(GeminiPlan, PlainJsonStaysPlainJson) {
  // These include empty and whitespace-only input. The planned output must stay strict JSON, with
  // no comments or trailing commas added.
  for (const std::string input :
       {"[]", "", " \n", "[{\"key\":\"a\",\"command\":\"b\"}]",
        "[\n  {\n    \"key\": \"a\",\n    \"command\": \"b\"\n  }\n]\n"}) {
    SCOPED_TRACE(input);
    const BindingPlan plan = plan_ok(Profile::Gemini, input);
    EXPECT_TRUE(check_strict_json(plan.content).ok()) << plan.content;
  }
}

// ---- Codex CLI ----

TEST(CodexPlan, AbsentFileGainsOneRootLine) {
  const BindingPlan plan = plan_ok(Profile::Codex, "");
  // With no file, both rows go into one nested inline table on a single root line.
  EXPECT_EQ(plan.content,
            "tui = { keymap = { editor = { insert_newline = \"f13\" }, global = { "
            "open_transcript = \"f15\" } } }\n");
  EXPECT_EQ(plan.preview, kCodexPreview);
}

TEST(CodexPlan, ExistingValueOfTheRowIsKeptOrIsAConflict) {
  const BindingPlan same =
      plan_ok(Profile::Codex, "[tui.keymap.editor]\ninsert_newline = \"f13\"\n");
  EXPECT_TRUE(same.conflicts.empty());
  EXPECT_EQ(same.preview, kCodexPreview);
  // The missing global row is written under a new [tui.keymap] section placed before the existing
  // editor section, which is kept as it was.
  EXPECT_EQ(same.content,
            "[tui.keymap]\nglobal = { open_transcript = \"f15\" }\n[tui.keymap.editor]\n"
            "insert_newline = \"f13\"\n");

  const std::string other = "[tui.keymap.editor]\ninsert_newline = \"ctrl-j\"\n";
  const BindingPlan conflict = plan_ok(Profile::Codex, other);
  // A different value on the same path is a conflict. That row leaves the preview and the content
  // is returned unchanged.
  EXPECT_EQ(conflict.conflicts,
            Strings{"Codex tui.keymap.editor.insert_newline already has a different binding"});
  EXPECT_EQ(conflict.preview, Strings{kCodexPreview[1]});
  EXPECT_EQ(conflict.content, other);
}

TEST(CodexPlan, KeyUsedByAnotherActionIsAConflictButTheRowStillPreviews) {
  const std::string input = "[tui.keymap.global]\ntranscript = \"f13\"\nother = [\"x\", \"f15\"]\n";
  const BindingPlan plan = plan_ok(Profile::Codex, input);
  // A key used by another action conflicts whether it is a scalar or sits inside an array. Both
  // rows stay in the preview because their own paths are free.
  EXPECT_EQ(plan.conflicts, (Strings{"f13 is already used by Codex tui.keymap.global.transcript",
                                     "f15 is already used by Codex tui.keymap.global.other"}));
  EXPECT_EQ(plan.preview, kCodexPreview);
  EXPECT_EQ(plan.content, input);
}

TEST(CodexPlan, ArrayHoldingTheKeyCountsAsPresentAndStays) {
  const std::string input = "[tui.keymap.global]\nopen_transcript = [\"ctrl-t\", \"f15\"]\n";
  const BindingPlan plan = plan_ok(Profile::Codex, input);
  EXPECT_TRUE(plan.conflicts.empty());
  // The array holds f15, so the global row counts as present. Only the editor row is added, in a
  // section prepended to the unchanged input.
  EXPECT_EQ(plan.content, "[tui.keymap]\neditor = { insert_newline = \"f13\" }\n" + input);
}

TEST(CodexPlan, PathThatCannotHoldTheBindingFails) {
  const struct {
    std::string input;
    std::string error;
  } cases[] = {
      {"tui = \"x\"\n", "Codex config cannot hold the binding: `tui` must be a table"},
      {"[tui]\nkeymap = 3\n", "Codex config cannot hold the binding: `tui.keymap` must be a table"},
      {"[[tui.keymap.editor]]\n",
       "Codex config cannot hold the binding: `tui.keymap.editor` must be a table"},
      {"[[tui]]\n", "Codex config cannot hold the binding: `tui` must be a table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto plan = plan_bindings(Profile::Codex, c.input);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.error);
  }
}

// ---- errors ----

TEST(BindingPlanErrors, EveryReachableFailureHasItsText) {
  const struct {
    Profile profile;
    std::string input;
    std::string error;  // the whole text, or its start when it ends in "{error}"
    bool prefix;
  } cases[] = {
      {Profile::Terminal, "", "Terminal uses native bindings and has no adapter", false},
      {Profile::Claude, " ", "Claude keybindings are not valid JSON: parse error", true},
      {Profile::Claude, "{\"bindings\": [],}", "Claude keybindings are not valid JSON: ", true},
      {Profile::Claude, "// c\n{}", "Claude keybindings are not valid JSON: ", true},
      {Profile::Claude, "[]", "Claude keybindings must be a JSON object", false},
      {Profile::Claude, "{\"bindings\": {}}", "Claude `bindings` must be an array", false},
      {Profile::Gemini, "[\"\xFF\"]", "Gemini keybindings are not UTF-8: invalid UTF-8 sequence",
       true},
      {Profile::Gemini, "[1,,]", "Gemini keybindings are not valid JSONC: unexpected ','", true},
      {Profile::Gemini, "{}", "Gemini keybindings must be a JSONC array", false},
      {Profile::Gemini, "// only a comment", "Gemini keybindings must be a JSONC array", false},
      {Profile::Codex, "a = \"\xC0\"", "Codex config is not UTF-8: invalid UTF-8 sequence", true},
      {Profile::Codex, "a = 1\na = 2\n", "Codex config is not valid TOML: ", true},
      {Profile::Codex, "[tui\n", "Codex config is not valid TOML: ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto plan = plan_bindings(c.profile, c.input);
    ASSERT_FALSE(plan.ok());
    if (c.prefix) {
      // For prefix cases the start must match and some detail must follow it. This pins the
      // wording without depending on the parser's exact message.
      EXPECT_EQ(plan.error().substr(0, c.error.size()), c.error) << plan.error();
      EXPECT_GT(plan.error().size(), c.error.size());
    } else {
      EXPECT_EQ(plan.error(), c.error);
    }
  }
}

TEST(BindingPlanErrors, InvalidTomlIsDescribedByTheIndependentReader) {
  auto plan = plan_bindings(Profile::Codex, "a = 1\na = 2\n");
  ASSERT_FALSE(plan.ok());
  // The text after the prefix is validate_toml's own error, carried over verbatim.
  EXPECT_EQ(plan.error(),
            "Codex config is not valid TOML: " + validate_toml("a = 1\na = 2\n").error());
}

// ---- properties over many files ----

std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes, line endings included, exactly as stored.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `line_based`: the planned edit adds whole lines (see sample::check_kept).
void check_file(Profile profile, const std::string& input, bool line_based) {
  // The shared property checks run first; if they fail, the byte check below is skipped.
  if (const auto failure = sample::check_plan_properties(profile, input)) {
    ADD_FAILURE() << *failure;
    return;
  }
  auto plan = plan_bindings(profile, input);
  ASSERT_TRUE(plan.ok()) << plan.error();
  // The byte check applies only to line-based edits. It is skipped when a conflict leaves the text
  // unchanged, for blank input, and for Claude, which reserializes the whole file.
  if (!line_based || !plan->conflicts.empty() || sample::blank(input) ||
      profile == Profile::Claude) {
    return;
  }
  const auto kept = sample::check_kept(input, plan->content, profile == Profile::Gemini);
  // The message is streamed only when the expectation fails, so kept is dereferenced only when it
  // holds a value.
  EXPECT_FALSE(kept.has_value()) << *kept << "\n--- planned:\n" << plan->content;
}

TEST(BindingPlanProperties, HoldForEveryCorpusFile) {
  const struct {
    const char* folder;
    Profile profile;
  } tools[] = {{"claude", Profile::Claude}, {"gemini", Profile::Gemini}, {"codex", Profile::Codex}};
  // Files whose edit lands inside an existing line: an array on one line, inline tables.
  const std::set<std::string> inline_edits = {"compact-one-line.json", "empty-array.json",
                                              "inline-tui.toml", "inline-keymap-in-section.toml"};
  for (const auto& tool : tools) {
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(THUMBDECK_CORPUS_DIR) / tool.folder)) {
      SCOPED_TRACE(entry.path().string());
      check_file(tool.profile, read_bytes(entry.path()),
                 !inline_edits.count(entry.path().filename().string()));
    }
  }
}

TEST(BindingPlanProperties, HoldForGeneratedFiles) {
  // A fixed seed makes all 400 generated files the same on every run.
  sample::Dice dice(7);
  for (int i = 0; i < 400; ++i) {
    const sample::GeminiStyle gemini_style = sample::random_gemini_style(dice);
    const std::size_t count = dice.below(10);
    const std::string gemini = sample::generate_gemini(dice, count, gemini_style).text;
    SCOPED_TRACE(gemini);
    // The byte check applies only to one-per-line, non-hugging files with at least one entry.
    check_file(Profile::Gemini, gemini,
               gemini_style.one_per_line && !gemini_style.hugging && count > 0);
    const sample::CodexStyle codex_style = sample::random_codex_style(dice);
    const std::string codex = sample::generate_codex(dice, dice.below(4), codex_style);
    SCOPED_TRACE(codex);
    // An inline tui table is edited inside its own line, so it gets no byte check.
    check_file(Profile::Codex, codex, codex_style.tui != sample::CodexStyle::Tui::Inline);
  }
}

TEST(BindingPlanProperties, InputAlreadyHoldingTheBindingsComesBackByteIdentical) {
  sample::Dice dice(11);
  for (int i = 0; i < 100; ++i) {
    const std::string gemini =
        sample::generate_gemini(dice, dice.below(6), sample::random_gemini_style(dice), false).text;
    const std::string planned = plan_ok(Profile::Gemini, gemini).content;
    // Planning the planned text again must return it unchanged.
    EXPECT_EQ(plan_ok(Profile::Gemini, planned).content, planned);
    const std::string codex =
        sample::generate_codex(dice, dice.below(4), sample::random_codex_style(dice), false);
    const BindingPlan codex_plan = plan_ok(Profile::Codex, codex);
    // These generated Codex files must plan without conflicts; otherwise the repeated plan would
    // only show unchanged text.
    EXPECT_TRUE(codex_plan.conflicts.empty()) << codex;
    EXPECT_EQ(plan_ok(Profile::Codex, codex_plan.content).content, codex_plan.content);
  }
}

}  // namespace
}  // namespace thumbdeck
