#include "engine/vocabulary.h"

namespace thumbdeck {
namespace {

using A = SemanticAction;

constexpr std::array<std::string_view, kSemanticActionCount> kActionIds = {
    "layer_shift",  "submit",        "correct",         "interrupt",  "advance",     "newline",
    "dismiss",      "safe_recovery", "permission_mode", "cursor_up",  "cursor_down", "cursor_left",
    "cursor_right", "word_left",     "word_right",      "line_start", "line_end",    "previous",
    "next",         "page_up",       "page_down",       "activity",   "background",  "review",
    "details",      "command_menu",  "profile_picker",  "context",    "shell_mode"};

// Shorthand for the tables below.
constexpr KeyCode key(Key k) { return KeyCode{k, 0}; }
constexpr KeyCode ch(char32_t c) { return KeyCode{Key::Character, c}; }
constexpr Binding press(KeyCode k) { return Binding::chord(Chord::of({}, k)); }
constexpr Binding press(Key k) { return press(key(k)); }
constexpr Binding ctrl(KeyCode k) { return Binding::chord(Chord::of({Key::Control}, k)); }
constexpr Binding shift(Key k) { return Binding::chord(Chord::of({Key::Shift}, key(k))); }
constexpr Binding option(Key k) { return Binding::chord(Chord::of({Key::Option}, key(k))); }
constexpr Binding option_shift(char32_t c) {
  return Binding::chord(Chord::of({Key::Option, Key::Shift}, ch(c)));
}
constexpr Chord chord(KeyCode k) { return Chord::of({}, k); }
constexpr Chord chord(Key mod, KeyCode k) { return Chord::of({mod}, k); }
constexpr Binding none = Binding::none();
constexpr Binding engine = Binding::engine_handled();

struct InputRow {
  ControlInput input;
  A base;
  A command;
};

// Which action each input means, by layer, in input order.
constexpr std::array<InputRow, kControlInputCount> kInputActions = {{
    {ControlInput::South, A::Submit, A::Newline},
    {ControlInput::East, A::Correct, A::Dismiss},
    {ControlInput::North, A::Advance, A::PermissionMode},
    {ControlInput::West, A::Interrupt, A::SafeRecovery},
    {ControlInput::LeftShoulder, A::Previous, A::PageUp},
    {ControlInput::RightShoulder, A::Next, A::PageDown},
    {ControlInput::LeftTrigger, A::LayerShift, A::LayerShift},
    {ControlInput::LeftStick, A::Activity, A::Background},
    {ControlInput::RightStick, A::Review, A::Details},
    {ControlInput::Start, A::CommandMenu, A::ProfilePicker},
    {ControlInput::Select, A::Context, A::ShellMode},
    {ControlInput::DPadUp, A::CursorUp, A::LineStart},
    {ControlInput::DPadDown, A::CursorDown, A::LineEnd},
    {ControlInput::DPadLeft, A::CursorLeft, A::WordLeft},
    {ControlInput::DPadRight, A::CursorRight, A::WordRight},
    {ControlInput::LeftStickUp, A::PageUp, A::PageUp},
    {ControlInput::LeftStickDown, A::PageDown, A::PageDown},
    {ControlInput::LeftStickLeft, A::LineStart, A::LineStart},
    {ControlInput::LeftStickRight, A::LineEnd, A::LineEnd},
}};

// Native bindings of the coding tools, one row per action in action order.
struct ToolRow {
  A action;
  Binding claude, gemini, codex;
};

constexpr std::array<ToolRow, kSemanticActionCount> kToolNative = {{
    {A::LayerShift, engine, engine, engine},
    {A::Submit, press(Key::Return), press(Key::Return), press(Key::Return)},
    {A::Correct, press(Key::Backspace), press(Key::Backspace), press(Key::Backspace)},
    {A::Interrupt, ctrl(ch('c')), press(Key::Escape), ctrl(ch('c'))},
    {A::Advance, press(Key::Tab), press(Key::Tab), press(Key::Tab)},
    {A::Newline, ctrl(ch('j')), ctrl(ch('j')), shift(Key::Return)},
    {A::Dismiss, press(Key::Escape), press(Key::Escape), press(Key::Escape)},
    {A::SafeRecovery, none, none, none},
    {A::PermissionMode, shift(Key::Tab), shift(Key::Tab), none},
    {A::CursorUp, press(Key::Up), press(Key::Up), press(Key::Up)},
    {A::CursorDown, press(Key::Down), press(Key::Down), press(Key::Down)},
    {A::CursorLeft, press(Key::Left), press(Key::Left), press(Key::Left)},
    {A::CursorRight, press(Key::Right), press(Key::Right), press(Key::Right)},
    {A::WordLeft, option(Key::Left), option(Key::Left), option(Key::Left)},
    {A::WordRight, option(Key::Right), option(Key::Right), option(Key::Right)},
    {A::LineStart, press(Key::Home), press(Key::Home), press(Key::Home)},
    {A::LineEnd, press(Key::End), press(Key::End), press(Key::End)},
    {A::Previous, press(Key::Up), press(Key::Up), press(Key::Up)},
    {A::Next, press(Key::Down), press(Key::Down), press(Key::Down)},
    {A::PageUp, press(Key::PageUp), press(Key::PageUp), press(Key::PageUp)},
    {A::PageDown, press(Key::PageDown), press(Key::PageDown), press(Key::PageDown)},
    {A::Activity, ctrl(ch('t')), ctrl(ch('t')), none},
    {A::Background, ctrl(ch('b')), ctrl(ch('b')), none},
    {A::Review, ctrl(ch('o')), ctrl(ch('o')), ctrl(ch('t'))},
    {A::Details, none, press(Key::F12), none},
    {A::CommandMenu, none, none, none},
    {A::ProfilePicker, engine, engine, engine},
    {A::Context, none, none, none},
    {A::ShellMode, none, none, none},
}};

// Native bindings of the terminal profile, by shell: columns in variant order
// (unknown, zsh, bash, powershell).
struct TerminalRow {
  A action;
  std::array<Binding, 4> by_variant;
};

constexpr Binding kReadlineNewline =
    Binding::sequence(chord(Key::Control, ch('v')), chord(Key::Control, ch('j')));
constexpr Binding kReadlineClearLine =
    Binding::sequence(chord(Key::Control, ch('a')), chord(Key::Control, ch('k')));
constexpr Binding kPowershellClearLine = Binding::sequence(
    chord(key(Key::Home)), chord(Key::Shift, key(Key::End)), chord(key(Key::Backspace)));

constexpr std::array<TerminalRow, kSemanticActionCount> kTerminalNative = {{
    {A::LayerShift, {engine, engine, engine, engine}},
    {A::Submit, {press(Key::Return), press(Key::Return), press(Key::Return), press(Key::Return)}},
    {A::Correct,
     {press(Key::Backspace), press(Key::Backspace), press(Key::Backspace), press(Key::Backspace)}},
    {A::Interrupt, {ctrl(ch('c')), ctrl(ch('c')), ctrl(ch('c')), ctrl(ch('c'))}},
    {A::Advance, {press(Key::Tab), press(Key::Tab), press(Key::Tab), press(Key::Tab)}},
    {A::Newline, {none, kReadlineNewline, kReadlineNewline, shift(Key::Return)}},
    {A::Dismiss, {press(Key::Escape), press(Key::Escape), press(Key::Escape), press(Key::Escape)}},
    {A::SafeRecovery, {none, kReadlineClearLine, kReadlineClearLine, kPowershellClearLine}},
    {A::PermissionMode, {none, shift(Key::Tab), none, shift(Key::Tab)}},
    {A::CursorUp, {press(Key::Up), press(Key::Up), press(Key::Up), press(Key::Up)}},
    {A::CursorDown, {press(Key::Down), press(Key::Down), press(Key::Down), press(Key::Down)}},
    {A::CursorLeft, {press(Key::Left), press(Key::Left), press(Key::Left), press(Key::Left)}},
    {A::CursorRight, {press(Key::Right), press(Key::Right), press(Key::Right), press(Key::Right)}},
    {A::WordLeft, {none, option(Key::Left), option(Key::Left), ctrl(key(Key::Left))}},
    {A::WordRight, {none, option(Key::Right), option(Key::Right), ctrl(key(Key::Right))}},
    {A::LineStart, {none, ctrl(ch('a')), ctrl(ch('a')), press(Key::Home)}},
    {A::LineEnd, {none, ctrl(ch('e')), ctrl(ch('e')), press(Key::End)}},
    {A::Previous, {press(Key::Up), press(Key::Up), press(Key::Up), press(Key::Up)}},
    {A::Next, {press(Key::Down), press(Key::Down), press(Key::Down), press(Key::Down)}},
    {A::PageUp, {press(Key::PageUp), press(Key::PageUp), press(Key::PageUp), press(Key::PageUp)}},
    {A::PageDown,
     {press(Key::PageDown), press(Key::PageDown), press(Key::PageDown), press(Key::PageDown)}},
    {A::Activity, {none, none, none, none}},
    {A::Background, {none, none, none, none}},
    {A::Review, {none, none, none, none}},
    {A::Details, {none, none, none, none}},
    {A::CommandMenu, {none, ctrl(ch('r')), ctrl(ch('r')), ctrl(ch('r'))}},
    {A::ProfilePicker, {engine, engine, engine, engine}},
    {A::Context,
     {Binding::chord(Chord::of({Key::Command}, ch('v'))),
      Binding::chord(Chord::of({Key::Command}, ch('v'))),
      Binding::chord(Chord::of({Key::Command}, ch('v'))),
      Binding::chord(Chord::of({Key::Command}, ch('v')))}},
    {A::ShellMode, {none, none, none, none}},
}};

// Linux terminals, where the macOS chord of a terminal-profile row does something else. Measured
// in Debian's xterm and a VTE terminal (lxterminal) with Debian's bash and zsh and no user
// configuration:
// - Option+Left/Right is Alt+Left/Right, which xterm and VTE send as ESC [1;3D: readline moves a
//   word, zsh inserts ";3D". Escape then b (or f) is what macOS Terminal sends for Option+Left
//   (Right) by default, and both shells' emacs key maps read it as a word motion.
// - Command+v is Super+v: VTE types a plain "v" and desktops take Super for themselves. Linux
//   terminals paste the clipboard with Control+Shift+v (VTE's terminals among them; xterm has no
//   clipboard key by default and reads it as Control+v, which quotes the next key).
// - Page Up/Down reach the shell, where zsh inserts "~" and bash does nothing; macOS Terminal
//   scrolls its own scrollback for them, as Linux terminals do for Shift+Page Up/Down.
// - Shift+Tab: Debian's zsh binds nothing to it (no previous completion), so it is unavailable.
// These are rows of the terminal profile only, and live here rather than in the X11 input layer
// because they depend on the profile and the shell: the coding tools read Alt+Left and Page Up
// themselves, and that layer sees keys, not actions.
constexpr Binding kEscapeB = Binding::sequence(chord(key(Key::Escape)), chord(ch('b')));
constexpr Binding kEscapeF = Binding::sequence(chord(key(Key::Escape)), chord(ch('f')));
constexpr Binding kTerminalPaste = Binding::chord(Chord::of({Key::Control, Key::Shift}, ch('v')));
constexpr Binding kScrollUp = shift(Key::PageUp);
constexpr Binding kScrollDown = shift(Key::PageDown);

constexpr std::array<TerminalRow, 6> kLinuxTerminal = {{
    {A::PermissionMode, {none, none, none, shift(Key::Tab)}},
    {A::WordLeft, {none, kEscapeB, kEscapeB, ctrl(key(Key::Left))}},
    {A::WordRight, {none, kEscapeF, kEscapeF, ctrl(key(Key::Right))}},
    {A::PageUp, {kScrollUp, kScrollUp, kScrollUp, kScrollUp}},
    {A::PageDown, {kScrollDown, kScrollDown, kScrollDown, kScrollDown}},
    {A::Context, {kTerminalPaste, kTerminalPaste, kTerminalPaste, kTerminalPaste}},
}};

// Codex CLI in a Linux terminal: xterm and VTE send Shift+Return as a plain carriage return, and
// Codex's input box ignored it in xterm (no new line, no submit); Control+j inserts the line
// break there.
constexpr Binding kCodexLinuxNewline = ctrl(ch('j'));

// Chords that replace the native binding when a tool's optimized bindings are installed;
// none means the native binding applies. These must name the same physical keys as the
// entries the tool adapters write into each tool's configuration.
struct OptimizedRow {
  A action;
  Binding claude, gemini, codex;
};

constexpr std::array<OptimizedRow, 6> kOptimized = {{
    {A::Newline, option_shift('n'), press(Key::F13), press(Key::F13)},
    {A::PermissionMode, option_shift('m'), press(Key::F18), none},
    {A::Activity, option_shift('t'), press(Key::F14), none},
    {A::Background, option_shift('b'), press(Key::F16), none},
    {A::Review, option_shift('o'), press(Key::F15), press(Key::F15)},
    {A::Details, none, press(Key::F17), none},
}};

template <class Rows>
constexpr bool rows_in_action_order(const Rows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].action != static_cast<A>(i)) return false;
  }
  return true;
}

constexpr bool inputs_in_order() {
  for (std::size_t i = 0; i < kInputActions.size(); ++i) {
    if (kInputActions[i].input != static_cast<ControlInput>(i)) return false;
  }
  return true;
}

static_assert(rows_in_action_order(kToolNative));
static_assert(rows_in_action_order(kTerminalNative));
static_assert(inputs_in_order());

constexpr std::size_t index(auto value) { return static_cast<std::size_t>(value); }

// The binding of a coding tool's column in a native or optimized row; none for the terminal.
template <class Row>
Binding tool_column(const Row& row, Profile profile) {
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
  return none;
}

bool needs_shell(A action) {
  switch (action) {
    case A::Newline:
    case A::SafeRecovery:
    case A::PermissionMode:
    case A::WordLeft:
    case A::WordRight:
    case A::LineStart:
    case A::LineEnd:
    case A::CommandMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view semantic_action_id(SemanticAction action) { return kActionIds[index(action)]; }

std::optional<SemanticAction> parse_semantic_action(std::string_view id) {
  for (std::size_t i = 0; i < kActionIds.size(); ++i) {
    if (kActionIds[i] == id) return static_cast<SemanticAction>(i);
  }
  return std::nullopt;
}

SemanticAction action_for(ControlInput input, Layer layer) {
  const InputRow& row = kInputActions[index(input)];
  return layer == Layer::Command ? row.command : row.base;
}

Binding native_binding(Profile profile, TerminalVariant variant, SemanticAction action,
                       HostPlatform platform) {
  if (profile == Profile::Codex && platform == HostPlatform::Linux && action == A::Newline) {
    return kCodexLinuxNewline;
  }
  if (profile != Profile::Terminal) return tool_column(kToolNative[index(action)], profile);
  if (platform == HostPlatform::Linux) {
    for (const TerminalRow& row : kLinuxTerminal) {
      if (row.action == action) return row.by_variant[index(variant)];
    }
  }
  return kTerminalNative[index(action)].by_variant[index(variant)];
}

std::optional<Binding> optimized_binding(Profile profile, SemanticAction action) {
  for (const OptimizedRow& row : kOptimized) {
    if (row.action != action) continue;
    Binding binding = tool_column(row, profile);
    if (binding.is_none()) return std::nullopt;
    return binding;
  }
  return std::nullopt;
}

std::string_view unavailable_reason(Profile profile, TerminalVariant variant, SemanticAction action,
                                    HostPlatform platform) {
  const bool terminal = profile == Profile::Terminal;
  if (terminal && variant == TerminalVariant::Unknown && needs_shell(action)) {
    return "Select a Terminal shell in Settings first";
  }
  if (terminal && variant == TerminalVariant::Bash && action == A::PermissionMode) {
    return "Bash/readline has no verified default previous-completion binding";
  }
  if (terminal && platform == HostPlatform::Linux && variant == TerminalVariant::Zsh &&
      action == A::PermissionMode) {
    return "Zsh has no default previous-completion binding on Linux";
  }
  if (action == A::CommandMenu || action == A::Context || action == A::ShellMode) {
    return "Requires an empty prompt";
  }
  if (action == A::SafeRecovery) return "No safe direct recovery binding";
  return terminal ? "Not supported by this terminal adapter" : "Not supported by this tool adapter";
}

ActionResolution resolve(Profile profile, Layer layer, ControlInput input, AdapterMode mode,
                         TerminalVariant variant, HostPlatform platform) {
  ActionResolution resolution;
  resolution.action = action_for(input, layer);
  std::optional<Binding> replacement;
  if (mode == AdapterMode::Optimized) replacement = optimized_binding(profile, resolution.action);
  resolution.binding =
      replacement ? *replacement : native_binding(profile, variant, resolution.action, platform);
  resolution.available = !resolution.binding.is_none();
  if (!resolution.available) {
    resolution.unavailable_reason =
        unavailable_reason(profile, variant, resolution.action, platform);
  }
  return resolution;
}

}  // namespace thumbdeck
