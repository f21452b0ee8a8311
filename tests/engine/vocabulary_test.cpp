// Walks every (profile, variant, layer, input, optimized) combination against tables written
// out here by hand, cell by cell, so a wrong cell in the engine's own tables shows up. The
// tables are macOS's; the Linux rows that replace some of them are checked after.
#include "engine/vocabulary.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/input_device.h"

namespace thumbdeck {
namespace {

// Unavailable cells carry the reason they must report, as a short code.
const std::map<std::string, std::string> kReasons = {
    {"!shell", "Select a Terminal shell in Settings first"},
    {"!bash", "Bash/readline has no verified default previous-completion binding"},
    {"!prompt", "Requires an empty prompt"},
    {"!safe", "No safe direct recovery binding"},
    {"!term", "Not supported by this terminal adapter"},
    {"!tool", "Not supported by this tool adapter"},
};

// Names one control input and the action it triggers in the base layer and in the command layer.
// Row i must describe ControlInput value i, which the main test confirms through control_input_id.
struct InputRow {
  const char* input;
  const char* base;
  const char* command;
};

// Indexed by ControlInput.
const InputRow kInputs[] = {
    {"south", "submit", "newline"},
    {"east", "correct", "dismiss"},
    {"north", "advance", "permission_mode"},
    {"west", "interrupt", "safe_recovery"},
    {"left_shoulder", "previous", "page_up"},
    {"right_shoulder", "next", "page_down"},
    {"left_trigger", "layer_shift", "layer_shift"},
    {"left_stick", "activity", "background"},
    {"right_stick", "review", "details"},
    {"start", "command_menu", "profile_picker"},
    {"select", "context", "shell_mode"},
    {"dpad_up", "cursor_up", "line_start"},
    {"dpad_down", "cursor_down", "line_end"},
    {"dpad_left", "cursor_left", "word_left"},
    {"dpad_right", "cursor_right", "word_right"},
    {"left_stick_up", "page_up", "page_up"},
    {"left_stick_down", "page_down", "page_down"},
    {"left_stick_left", "line_start", "line_start"},
    {"left_stick_right", "line_end", "line_end"},
};

// One action's expected cell for each tool profile: a written binding, "engine", a '!' reason code
// from kReasons, or, in kOptimized only, "native".
struct ToolRow {
  const char* action;
  const char* claude;
  const char* gemini;
  const char* codex;
};

// Cells are spelled as written() renders bindings: modifiers joined to the key with '+', and the
// chords of a sequence joined with ", ". Rows are found by action name, so their order is free;
// each action appears once here.
const ToolRow kToolNative[] = {
    {"layer_shift", "engine", "engine", "engine"},
    {"submit", "Return", "Return", "Return"},
    {"correct", "Backspace", "Backspace", "Backspace"},
    {"interrupt", "Control+c", "Escape", "Control+c"},
    {"advance", "Tab", "Tab", "Tab"},
    {"newline", "Control+j", "Control+j", "Shift+Return"},
    {"dismiss", "Escape", "Escape", "Escape"},
    {"safe_recovery", "!safe", "!safe", "!safe"},
    {"permission_mode", "Shift+Tab", "Shift+Tab", "!tool"},
    {"cursor_up", "Up", "Up", "Up"},
    {"previous", "Up", "Up", "Up"},
    {"cursor_down", "Down", "Down", "Down"},
    {"next", "Down", "Down", "Down"},
    {"cursor_left", "Left", "Left", "Left"},
    {"cursor_right", "Right", "Right", "Right"},
    {"word_left", "Option+Left", "Option+Left", "Option+Left"},
    {"word_right", "Option+Right", "Option+Right", "Option+Right"},
    {"line_start", "Home", "Home", "Home"},
    {"line_end", "End", "End", "End"},
    {"page_up", "Page Up", "Page Up", "Page Up"},
    {"page_down", "Page Down", "Page Down", "Page Down"},
    {"activity", "Control+t", "Control+t", "!tool"},
    {"background", "Control+b", "Control+b", "!tool"},
    {"review", "Control+o", "Control+o", "Control+t"},
    {"details", "!tool", "F12", "!tool"},
    {"command_menu", "!prompt", "!prompt", "!prompt"},
    {"profile_picker", "engine", "engine", "engine"},
    {"context", "!prompt", "!prompt", "!prompt"},
    {"shell_mode", "!prompt", "!prompt", "!prompt"},
};

// Terminal profile cells for each shell variant. The unknown column refuses bindings that differ
// by shell with "!shell" but keeps those that do not, such as Return or Page Up.
struct TerminalRow {
  const char* action;
  const char* zsh;
  const char* bash;
  const char* powershell;
  const char* unknown;
};

// Each action appears once, since expected_cell returns the first row whose action matches.
const TerminalRow kTerminalNative[] = {
    {"layer_shift", "engine", "engine", "engine", "engine"},
    {"profile_picker", "engine", "engine", "engine", "engine"},
    {"submit", "Return", "Return", "Return", "Return"},
    {"correct", "Backspace", "Backspace", "Backspace", "Backspace"},
    {"interrupt", "Control+c", "Control+c", "Control+c", "Control+c"},
    {"advance", "Tab", "Tab", "Tab", "Tab"},
    {"newline", "Control+v, Control+j", "Control+v, Control+j", "Shift+Return", "!shell"},
    {"dismiss", "Escape", "Escape", "Escape", "Escape"},
    {"safe_recovery", "Control+a, Control+k", "Control+a, Control+k", "Home, Shift+End, Backspace",
     "!shell"},
    {"permission_mode", "Shift+Tab", "!bash", "Shift+Tab", "!shell"},
    {"cursor_up", "Up", "Up", "Up", "Up"},
    {"previous", "Up", "Up", "Up", "Up"},
    {"cursor_down", "Down", "Down", "Down", "Down"},
    {"next", "Down", "Down", "Down", "Down"},
    {"cursor_left", "Left", "Left", "Left", "Left"},
    {"cursor_right", "Right", "Right", "Right", "Right"},
    {"word_left", "Option+Left", "Option+Left", "Control+Left", "!shell"},
    {"word_right", "Option+Right", "Option+Right", "Control+Right", "!shell"},
    {"line_start", "Control+a", "Control+a", "Home", "!shell"},
    {"line_end", "Control+e", "Control+e", "End", "!shell"},
    {"page_up", "Page Up", "Page Up", "Page Up", "Page Up"},
    {"page_down", "Page Down", "Page Down", "Page Down", "Page Down"},
    {"activity", "!term", "!term", "!term", "!term"},
    {"background", "!term", "!term", "!term", "!term"},
    {"review", "!term", "!term", "!term", "!term"},
    {"details", "!term", "!term", "!term", "!term"},
    {"command_menu", "Control+r", "Control+r", "Control+r", "!shell"},
    {"context", "Command+v", "Command+v", "Command+v", "Command+v"},
    {"shell_mode", "!prompt", "!prompt", "!prompt", "!prompt"},
};

// "native": the native cell applies in optimized mode too.
const ToolRow kOptimized[] = {
    {"newline", "Option+Shift+n", "F13", "F13"},
    {"permission_mode", "Option+Shift+m", "F18", "native"},
    {"activity", "Option+Shift+t", "F14", "native"},
    {"background", "Option+Shift+b", "F16", "native"},
    {"review", "Option+Shift+o", "F15", "F15"},
    {"details", "native", "F17", "native"},
};

// The four keys that written() accepts only inside a chord's modifier list and never as a chord's
// own key.
bool is_modifier(Key k) {
  return k == Key::Control || k == Key::Shift || k == Key::Option || k == Key::Command;
}

// The binding as the tables above write it; unavailable bindings as "none".
std::string written(const Binding& binding) {
  // None and EngineHandled map straight to the tables' words "none" and "engine". Only Chord and
  // Sequence fall through to be spelled out chord by chord.
  switch (binding.kind) {
    case Binding::Kind::None:
      return "none";
    case Binding::Kind::EngineHandled:
      return "engine";
    case Binding::Kind::Chord:
    case Binding::Kind::Sequence:
      break;
  }
  // Writes each chord's modifiers in modifier_list order, each followed by '+', then the key. For
  // example, Option, Shift and m give "Option+Shift+m", and the PowerShell recovery sequence gives
  // "Home, Shift+End, Backspace".
  std::string text;
  for (const Chord& chord : binding.chord_list()) {
    if (!text.empty()) text += ", ";
    for (const Key mod : chord.modifier_list()) {
      EXPECT_TRUE(is_modifier(mod));
      text += key_name(KeyCode{mod, 0}) + "+";
    }
    // A modifier standing as the chord's key would be written like a plain key, so it is rejected
    // here instead.
    EXPECT_FALSE(is_modifier(chord.key.key));
    text += key_name(chord.key);
  }
  // The kind must agree with the chord count: a Chord holds exactly one chord and a Sequence two
  // or three. A one-chord or four-chord Sequence fails these checks even when its text matches.
  const std::size_t chords = binding.chord_list().size();
  EXPECT_EQ(binding.kind == Binding::Kind::Sequence, chords >= 2 && chords <= 3) << text;
  EXPECT_EQ(binding.kind == Binding::Kind::Chord, chords == 1) << text;
  return text;
}

// Picks the tool column for the profile. expected_cell never passes Profile::Terminal here,
// because Terminal reads kTerminalNative and skips kOptimized.
std::string tool_cell(const ToolRow& row, Profile profile) {
  switch (profile) {
    case Profile::Claude:
      return row.claude;
    case Profile::Gemini:
      return row.gemini;
    case Profile::Codex:
      return row.codex;
    case Profile::Terminal:
      break;
  }
  return "";
}

// Picks the shell column; the final return is reached only for a variant outside the four
// enumerators.
std::string terminal_cell(const TerminalRow& row, TerminalVariant variant) {
  switch (variant) {
    case TerminalVariant::Zsh:
      return row.zsh;
    case TerminalVariant::Bash:
      return row.bash;
    case TerminalVariant::Powershell:
      return row.powershell;
    case TerminalVariant::Unknown:
      return row.unknown;
  }
  return "";
}

// Optimized mode for a tool profile looks in kOptimized first, and a "native" cell or an absent
// row falls back to the native table. For example, Codex permission_mode has "native" in
// kOptimized, so the kToolNative cell "!tool" applies in both modes. The Terminal profile never
// reads kOptimized, so its optimized cells equal its native ones.
std::string expected_cell(Profile profile, TerminalVariant variant, const std::string& action,
                          bool optimized) {
  if (optimized && profile != Profile::Terminal) {
    for (const ToolRow& row : kOptimized) {
      if (row.action == action && tool_cell(row, profile) != "native")
        return tool_cell(row, profile);
    }
  }
  if (profile == Profile::Terminal) {
    for (const TerminalRow& row : kTerminalNative) {
      if (row.action == action) return terminal_cell(row, variant);
    }
  } else {
    for (const ToolRow& row : kToolNative) {
      if (row.action == action) return tool_cell(row, profile);
    }
  }
  // An action found in no table fails the test instead of passing unnoticed.
  ADD_FAILURE() << "no expected cell for " << action;
  return "";
}

// Each combination is resolved for macOS and compared with the hand-written cell. A '!' cell must
// come back as no binding, marked unavailable, with the reason text its code maps to in kReasons.
TEST(Vocabulary, EveryCombinationMatchesTheWrittenTables) {
  // kInputs needs one row per control input, so that index i reaches every ControlInput value.
  ASSERT_EQ(std::size(kInputs), kControlInputCount);
  int checked = 0;
  for (const Profile profile : kAllProfiles) {
    for (const TerminalVariant variant : kAllTerminalVariants) {
      for (const Layer layer : {Layer::Base, Layer::Command}) {
        for (std::size_t i = 0; i < kControlInputCount; ++i) {
          for (const AdapterMode mode : {AdapterMode::Native, AdapterMode::Optimized}) {
            const bool optimized = mode == AdapterMode::Optimized;
            // This cast relies on ControlInput values running from 0 to kControlInputCount - 1 in
            // kInputs order, which the control_input_id check below confirms.
            const auto input = static_cast<ControlInput>(i);
            const std::string action = layer == Layer::Base ? kInputs[i].base : kInputs[i].command;
            const std::string cell = expected_cell(profile, variant, action, optimized);
            const ActionResolution r =
                resolve(profile, layer, input, mode, variant, HostPlatform::MacOS);
            // Joins profile, variant, layer, input name and mode with '/' so that a failing
            // expectation names its combination.
            const std::string where = std::string(profile_id(profile)) + "/" +
                                      std::string(terminal_variant_id(variant)) + "/" +
                                      std::string(layer_id(layer)) + "/" + kInputs[i].input +
                                      (optimized ? "/optimized" : "/native");
            EXPECT_EQ(control_input_id(input), std::string(kInputs[i].input)) << where;
            EXPECT_EQ(semantic_action_id(r.action), action) << where;
            if (cell.front() == '!') {
              EXPECT_EQ(written(r.binding), "none") << where;
              EXPECT_FALSE(r.available) << where;
              // value_or keeps a missing reason as a readable mismatch instead of throwing.
              EXPECT_EQ(r.unavailable_reason.value_or("(none)"), kReasons.at(cell)) << where;
            } else {
              EXPECT_EQ(written(r.binding), cell) << where;
              EXPECT_TRUE(r.available) << where;
              EXPECT_FALSE(r.unavailable_reason.has_value()) << where;
            }
            ++checked;
          }
        }
      }
    }
  }
  // 4 profiles × 4 variants × 2 layers × 19 inputs × 2 modes gives 1216, so a skipped loop level
  // or a changed enum size shows up here.
  EXPECT_EQ(checked, 4 * 4 * 2 * 19 * 2);
}

// Actions that no input reaches in some layer still have cells: check the tables directly.
TEST(Vocabulary, NativeTablesCoverEveryAction) {
  // This test goes by action rather than by input, so actions that no input reaches in a layer are
  // still checked. It calls native_binding and unavailable_reason directly, in native mode on
  // macOS only.
  for (const Profile profile : kAllProfiles) {
    for (const TerminalVariant variant : kAllTerminalVariants) {
      for (std::size_t a = 0; a < kSemanticActionCount; ++a) {
        const auto action = static_cast<SemanticAction>(a);
        const std::string id(semantic_action_id(action));
        const std::string cell = expected_cell(profile, variant, id, false);
        const Binding binding = native_binding(profile, variant, action, HostPlatform::MacOS);
        if (cell.front() == '!') {
          EXPECT_TRUE(binding.is_none()) << id;
          EXPECT_EQ(unavailable_reason(profile, variant, action, HostPlatform::MacOS),
                    kReasons.at(cell))
              << id;
        } else {
          EXPECT_EQ(written(binding), cell) << profile_id(profile) << "/" << id;
        }
      }
    }
  }
}

// Index i of this list must be SemanticAction i in both directions: semantic_action_id gives the
// string and parse_semantic_action maps it back.
TEST(Vocabulary, ActionIdsInOrderAndParsedExactly) {
  const std::vector<std::string> ids = {
      "layer_shift",     "submit",       "correct",        "interrupt",
      "advance",         "newline",      "dismiss",        "safe_recovery",
      "permission_mode", "cursor_up",    "cursor_down",    "cursor_left",
      "cursor_right",    "word_left",    "word_right",     "line_start",
      "line_end",        "previous",     "next",           "page_up",
      "page_down",       "activity",     "background",     "review",
      "details",         "command_menu", "profile_picker", "context",
      "shell_mode"};
  ASSERT_EQ(ids.size(), kSemanticActionCount);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(semantic_action_id(static_cast<SemanticAction>(i)), ids[i]);
    EXPECT_EQ(parse_semantic_action(ids[i]), static_cast<SemanticAction>(i));
  }
  // Parsing is exact, so a capitalised or space-padded id yields no action.
  EXPECT_FALSE(parse_semantic_action("Submit"));
  EXPECT_FALSE(parse_semantic_action(" submit"));
}

// One hand-picked resolution: the inputs to resolve, and the action id, written binding and reason
// text expected back.
struct EdgeCase {
  Profile profile;
  TerminalVariant variant;
  Layer layer;
  ControlInput input;
  AdapterMode mode;
  const char* action;
  const char* binding;  // "none" when unavailable
  const char* reason;   // nullptr when available
};

TEST(Vocabulary, NamedEdgeCases) {
  using P = Profile;
  using V = TerminalVariant;
  using L = Layer;
  using I = ControlInput;
  using M = AdapterMode;
  // These rows pin down notable cells. Codex permission_mode is unavailable in both modes through
  // the "native" fallback, Gemini details changes from F12 to F17 when optimized, and
  // profile_picker stays with the engine even when optimized.
  const EdgeCase cases[] = {
      {P::Claude, V::Unknown, L::Base, I::South, M::Native, "submit", "Return", nullptr},
      {P::Claude, V::Unknown, L::Command, I::North, M::Native, "permission_mode", "Shift+Tab",
       nullptr},
      {P::Claude, V::Unknown, L::Command, I::North, M::Optimized, "permission_mode",
       "Option+Shift+m", nullptr},
      {P::Codex, V::Unknown, L::Command, I::North, M::Native, "permission_mode", "none",
       "Not supported by this tool adapter"},
      {P::Codex, V::Unknown, L::Command, I::North, M::Optimized, "permission_mode", "none",
       "Not supported by this tool adapter"},
      {P::Gemini, V::Unknown, L::Command, I::RightStick, M::Native, "details", "F12", nullptr},
      {P::Gemini, V::Unknown, L::Command, I::RightStick, M::Optimized, "details", "F17", nullptr},
      {P::Terminal, V::Unknown, L::Command, I::South, M::Native, "newline", "none",
       "Select a Terminal shell in Settings first"},
      {P::Terminal, V::Bash, L::Command, I::North, M::Native, "permission_mode", "none",
       "Bash/readline has no verified default previous-completion binding"},
      {P::Terminal, V::Powershell, L::Command, I::West, M::Native, "safe_recovery",
       "Home, Shift+End, Backspace", nullptr},
      {P::Codex, V::Zsh, L::Command, I::Start, M::Optimized, "profile_picker", "engine", nullptr},
      {P::Terminal, V::Unknown, L::Command, I::Start, M::Native, "profile_picker", "engine",
       nullptr},
      {P::Gemini, V::Unknown, L::Base, I::Start, M::Native, "command_menu", "none",
       "Requires an empty prompt"},
      {P::Terminal, V::Unknown, L::Base, I::Select, M::Native, "context", "Command+v", nullptr},
      {P::Terminal, V::Zsh, L::Command, I::South, M::Optimized, "newline", "Control+v, Control+j",
       nullptr},
      {P::Gemini, V::Unknown, L::Command, I::South, M::Optimized, "newline", "F13", nullptr},
      {P::Claude, V::Unknown, L::Base, I::LeftTrigger, M::Native, "layer_shift", "engine", nullptr},
  };
  // Each case is resolved for macOS. The reason text is compared only for unavailable rows, while
  // availability itself is checked for every row.
  for (const EdgeCase& c : cases) {
    const ActionResolution r =
        resolve(c.profile, c.layer, c.input, c.mode, c.variant, HostPlatform::MacOS);
    const std::string where = std::string(profile_id(c.profile)) + " " + c.action;
    EXPECT_EQ(semantic_action_id(r.action), c.action) << where;
    EXPECT_EQ(written(r.binding), c.binding) << where;
    EXPECT_EQ(r.available, c.reason == nullptr) << where;
    if (c.reason != nullptr) {
      EXPECT_EQ(r.unavailable_reason.value_or(""), c.reason) << where;
    }
  }
}

// Linux replaces these terminal rows (columns unknown, zsh, bash, powershell) and Codex's native
// newline; every other cell is the macOS one.
TEST(Vocabulary, LinuxTerminalRows) {
  // The cells are indexed by the TerminalVariant value, so the array order unknown, zsh, bash,
  // powershell must match the enumerator order.
  const struct {
    SemanticAction action;
    std::array<const char*, 4> cells;
  } rows[] = {
      {SemanticAction::PermissionMode, {"!shell", "!zsh", "!bash", "Shift+Tab"}},
      {SemanticAction::WordLeft, {"!shell", "Escape, b", "Escape, b", "Control+Left"}},
      {SemanticAction::WordRight, {"!shell", "Escape, f", "Escape, f", "Control+Right"}},
      {SemanticAction::PageUp,
       {"Shift+Page Up", "Shift+Page Up", "Shift+Page Up", "Shift+Page Up"}},
      {SemanticAction::PageDown,
       {"Shift+Page Down", "Shift+Page Down", "Shift+Page Down", "Shift+Page Down"}},
      {SemanticAction::Context,
       {"Control+Shift+v", "Control+Shift+v", "Control+Shift+v", "Control+Shift+v"}},
  };
  // "!zsh" is a reason that occurs only on Linux; the other two codes reuse the macOS wording.
  const std::map<std::string, std::string> reasons = {
      {"!shell", kReasons.at("!shell")},
      {"!bash", kReasons.at("!bash")},
      {"!zsh", "Zsh has no default previous-completion binding on Linux"}};
  for (const TerminalVariant variant : kAllTerminalVariants) {
    for (std::size_t a = 0; a < kSemanticActionCount; ++a) {
      const auto action = static_cast<SemanticAction>(a);
      const std::string where =
          std::string(terminal_variant_id(variant)) + "/" + std::string(semantic_action_id(action));
      std::string cell;
      for (const auto& row : rows) {
        // The cell stays empty when the action has no Linux row.
        if (row.action == action) cell = row.cells[static_cast<std::size_t>(variant)];
      }
      const Binding linux = native_binding(Profile::Terminal, variant, action, HostPlatform::Linux);
      // An empty cell means the Linux binding must equal the macOS one, compared as whole Binding
      // values.
      if (cell.empty()) {
        EXPECT_EQ(linux, native_binding(Profile::Terminal, variant, action, HostPlatform::MacOS))
            << where;
      } else if (cell.front() == '!') {
        EXPECT_TRUE(linux.is_none()) << where;
        EXPECT_EQ(unavailable_reason(Profile::Terminal, variant, action, HostPlatform::Linux),
                  reasons.at(cell))
            << where;
      } else {
        EXPECT_EQ(written(linux), cell) << where;
      }
      // Tool profiles must not change on Linux for any variant, except Codex newline, which is
      // checked after the loop.
      for (const Profile tool : {Profile::Claude, Profile::Gemini, Profile::Codex}) {
        if (tool == Profile::Codex && action == SemanticAction::Newline) continue;
        EXPECT_EQ(native_binding(tool, variant, action, HostPlatform::Linux),
                  native_binding(tool, variant, action, HostPlatform::MacOS))
            << where;
      }
    }
  }
  // On Linux, Codex's native newline is Control+j instead of the macOS Shift+Return. Its optimized
  // binding, which takes no platform argument, stays F13.
  EXPECT_EQ(written(native_binding(Profile::Codex, TerminalVariant::Unknown,
                                   SemanticAction::Newline, HostPlatform::Linux)),
            "Control+j");
  EXPECT_EQ(written(*optimized_binding(Profile::Codex, SemanticAction::Newline)), "F13");
  // The build's own platform is what the engine gets without asking.
  EXPECT_EQ(resolve(Profile::Terminal, Layer::Base, ControlInput::Select, AdapterMode::Native,
                    TerminalVariant::Bash),
            resolve(Profile::Terminal, Layer::Base, ControlInput::Select, AdapterMode::Native,
                    TerminalVariant::Bash, kHostPlatform));
}

}  // namespace
}  // namespace thumbdeck
