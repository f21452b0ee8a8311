// The action vocabulary as data: the semantic actions, which action each controller input
// means in each layer, the keys that perform each action in each tool profile and terminal
// shell (natively, and with the tools' optimized bindings installed), the reasons shown when
// an action has no keys, and the one resolution that combines them. Constant tables only:
// nothing here keeps time or posts input.
//
// The tables are written in macOS chords (Option, Command). A build for Linux replaces the few
// chords that do something else in Linux terminals; see HostPlatform.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "engine/controller_state.h"
#include "engine/profile.h"
#include "platform/input_device.h"

namespace thumbdeck {

// Whose terminals the chords are for. macOS uses the tables as written; Linux replaces the rows
// listed in vocabulary.cpp (terminal profile, Codex's newline). The choice is the build's, so the
// engine never asks.
enum class HostPlatform { MacOS, Linux };
#if defined(__APPLE__)
inline constexpr HostPlatform kHostPlatform = HostPlatform::MacOS;
#else
inline constexpr HostPlatform kHostPlatform = HostPlatform::Linux;
#endif

enum class SemanticAction {
  LayerShift,
  Submit,
  Correct,
  Interrupt,
  Advance,
  Newline,
  Dismiss,
  SafeRecovery,
  PermissionMode,
  CursorUp,
  CursorDown,
  CursorLeft,
  CursorRight,
  WordLeft,
  WordRight,
  LineStart,
  LineEnd,
  Previous,
  Next,
  PageUp,
  PageDown,
  Activity,
  Background,
  Review,
  Details,
  CommandMenu,
  ProfilePicker,
  Context,
  ShellMode,
  Count
};
inline constexpr std::size_t kSemanticActionCount = static_cast<std::size_t>(SemanticAction::Count);

std::string_view semantic_action_id(SemanticAction action);
std::optional<SemanticAction> parse_semantic_action(std::string_view id);

// Modifiers held in list order around one key. `modifiers` holds Key::Control, Key::Shift,
// Key::Option or Key::Command only.
struct Chord {
  static constexpr std::size_t kMaxModifiers = 4;

  std::array<Key, kMaxModifiers> modifiers{};
  std::uint8_t modifier_count = 0;
  KeyCode key{};

  static constexpr Chord of(std::initializer_list<Key> mods, KeyCode key) {
    Chord chord;
    for (const Key mod : mods) chord.modifiers[chord.modifier_count++] = mod;
    chord.key = key;
    return chord;
  }
  constexpr std::span<const Key> modifier_list() const {
    return {modifiers.data(), modifier_count};
  }
  constexpr bool operator==(const Chord&) const = default;
};

// What an action does in a profile: one chord, a sequence of two or three chords, something
// the engine handles itself (nothing is posted), or nothing at all (unavailable).
struct Binding {
  enum class Kind : std::uint8_t { None, Chord, Sequence, EngineHandled };
  static constexpr std::size_t kMaxChords = 3;

  Kind kind = Kind::None;
  std::array<Chord, kMaxChords> chords{};
  std::uint8_t chord_count = 0;

  static constexpr Binding none() { return {}; }
  static constexpr Binding engine_handled() { return {Kind::EngineHandled, {}, 0}; }
  static constexpr Binding chord(Chord c) { return {Kind::Chord, {c}, 1}; }
  static constexpr Binding sequence(Chord a, Chord b) { return {Kind::Sequence, {a, b}, 2}; }
  static constexpr Binding sequence(Chord a, Chord b, Chord c) {
    return {Kind::Sequence, {a, b, c}, 3};
  }

  // The chords to post in order: one for a chord, two or three for a sequence, else none.
  constexpr std::span<const Chord> chord_list() const { return {chords.data(), chord_count}; }
  constexpr bool is_none() const { return kind == Kind::None; }
  constexpr bool operator==(const Binding&) const = default;
};

struct ActionResolution {
  SemanticAction action = SemanticAction::LayerShift;
  Binding binding;
  bool available = false;
  std::optional<std::string_view> unavailable_reason;  // static text; set only when unavailable

  bool operator==(const ActionResolution&) const = default;
};

// The action an input means in a layer.
SemanticAction action_for(ControlInput input, Layer layer);

// The native binding: the tool table for claude, gemini and codex, the variant's column for
// terminal.
Binding native_binding(Profile profile, TerminalVariant variant, SemanticAction action,
                       HostPlatform platform = kHostPlatform);

// The optimized chord that replaces the native binding, when the profile has one for the action.
std::optional<Binding> optimized_binding(Profile profile, SemanticAction action);

// Why an action whose binding is none is unavailable.
std::string_view unavailable_reason(Profile profile, TerminalVariant variant, SemanticAction action,
                                    HostPlatform platform = kHostPlatform);

// The action an input means and how to perform it. `mode` is the profile's adapter mode: the
// optimized chord replaces the native one where there is one; `variant` matters only for the
// terminal profile.
ActionResolution resolve(Profile profile, Layer layer, ControlInput input, AdapterMode mode,
                         TerminalVariant variant, HostPlatform platform = kHostPlatform);

}  // namespace thumbdeck
