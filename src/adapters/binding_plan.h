// Binding plans: the text a coding tool's key-binding file would have once this program's
// optimized bindings are merged in, one preview line per binding and one line per binding that
// cannot be installed because the user's file already uses its key for something else.
//
// Claude Code's file is strict JSON and is rewritten from its parsed value; Gemini CLI's file is
// JSON with comments and Codex CLI's file is TOML, and both are edited in place so that comments
// and layout stay. Planning is pure: it reads and writes no files, and the same input always
// gives the same text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "domain/profile_ids.h"

namespace thumbdeck {

// The optimized bindings of each tool, in the order they are processed and previewed. Keys,
// chords and commands are compared as exact, case-sensitive strings.
struct ClaudeBinding {
  std::string_view context;
  std::string_view chord;
  std::string_view command;
};
struct GeminiBinding {
  std::string_view key;
  std::string_view command;
};
struct CodexBinding {
  std::string_view section;  // the table under tui.keymap
  std::string_view action;
  std::string_view key;
};

inline constexpr std::array<ClaudeBinding, 5> kClaudeBindings = {{
    {"Chat", "alt+shift+n", "chat:newline"},
    {"Global", "alt+shift+t", "app:toggleTodos"},
    {"Global", "alt+shift+o", "app:toggleTranscript"},
    {"Task", "alt+shift+b", "task:background"},
    {"Chat", "alt+shift+m", "chat:cycleMode"},
}};

inline constexpr std::array<GeminiBinding, 6> kGeminiBindings = {{
    {"f13", "input.newline"},
    {"f14", "app.showFullTodos"},
    {"f15", "app.showMoreLines"},
    {"f16", "background.toggleList"},
    {"f17", "app.showErrorDetails"},
    {"f18", "app.cycleApprovalMode"},
}};

inline constexpr std::array<CodexBinding, 2> kCodexBindings = {{
    {"editor", "insert_newline", "f13"},
    {"global", "open_transcript", "f15"},
}};

// Written into a new Claude Code key-binding file: the published schema and the documentation.
inline constexpr std::string_view kClaudeSchemaUrl =
    "https://www.schemastore.org/claude-code-keybindings.json";
inline constexpr std::string_view kClaudeDocsUrl = "https://code.claude.com/docs/en/keybindings";

inline constexpr std::string_view kTerminalHasNoAdapter =
    "Terminal uses native bindings and has no adapter";

struct BindingPlan {
  std::string content;                 // the planned text; the input unchanged on any conflict
  std::vector<std::string> preview;    // one line per binding not refused, in table order
  std::vector<std::string> conflicts;  // one line per binding that cannot be installed
};

// Plans the optimized bindings of `profile` into its configuration file, whose bytes are
// `current` (empty when the file does not exist). A plan with conflicts is a success; the error
// is one user-facing sentence.
Result<BindingPlan> plan_bindings(Profile profile, std::string_view current);

}  // namespace thumbdeck
