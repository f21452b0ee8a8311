// The keys the adapters write into each tool's file and the chords the engine posts once those
// bindings are installed must be the same keys: the adapter's key strings are parsed here into
// the engine's chords and compared with the engine's optimized bindings, action by action.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/binding_plan.h"
#include "engine/input_names.h"
#include "engine/vocabulary.h"

namespace thumbdeck {
namespace {

// "alt+shift+n" or "f13" as the engine's chord; modifiers keep the engine's order (control,
// shift, option, command are given in the order written).
std::optional<Chord> chord_from_tool_key(std::string_view text) {
  // Splits on every '+'. Because begin may equal the size, "f13" gives one part and a trailing '+'
  // gives an empty last part; the loop ends once begin passes the size. For example, "alt+shift+n"
  // gives alt, shift and n.
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find('+', begin), text.size());
    parts.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  std::vector<Key> modifiers;
  // Every part but the last must name a modifier; a single unknown name such as "hyper" refuses
  // the whole string.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::optional<Key> mod = modifier_for_name(normalize_input_name(parts[i]));
    if (!mod) return std::nullopt;
    modifiers.push_back(*mod);
  }
  const std::string& last = parts.back();
  KeyCode key;
  // Only f13 to f18 are taken, mapped by their offset from Key::F13, so "f15" becomes F13 + 2. The
  // enum's F13 to F18 must therefore be consecutive, and "f24" is refused.
  if (last.size() >= 2 && last[0] == 'f' && std::all_of(last.begin() + 1, last.end(), ::isdigit)) {
    const int number = std::stoi(last.substr(1));
    if (number < 13 || number > 18) return std::nullopt;
    key = KeyCode::named(static_cast<Key>(static_cast<int>(Key::F13) + number - 13));
  } else {
    const std::optional<KeyCode> named = key_for_name(normalize_input_name(last));
    if (!named) return std::nullopt;
    key = *named;
  }
  Chord chord;
  // Modifiers are copied in written order, with modifier_count counting them.
  for (const Key mod : modifiers) chord.modifiers[chord.modifier_count++] = mod;
  chord.key = key;
  return chord;
}

// What each command the adapters bind means to the engine.
struct Meaning {
  SemanticAction action;
  std::string_view command;
};
using A = SemanticAction;
// Claude lists five commands, Gemini six (adding Details) and Codex two. Each count must equal the
// number of actions the engine binds for that profile.
const std::vector<Meaning> kClaudeMeanings = {{A::Newline, "chat:newline"},
                                              {A::PermissionMode, "chat:cycleMode"},
                                              {A::Activity, "app:toggleTodos"},
                                              {A::Background, "task:background"},
                                              {A::Review, "app:toggleTranscript"}};
const std::vector<Meaning> kGeminiMeanings = {
    {A::Newline, "input.newline"},      {A::PermissionMode, "app.cycleApprovalMode"},
    {A::Activity, "app.showFullTodos"}, {A::Background, "background.toggleList"},
    {A::Review, "app.showMoreLines"},   {A::Details, "app.showErrorDetails"}};
const std::vector<Meaning> kCodexMeanings = {{A::Newline, "insert_newline"},
                                             {A::Review, "open_transcript"}};

// `rows` pairs each adapter command with its key string.
void expect_same_keys(Profile profile, const std::vector<Meaning>& meanings,
                      const std::vector<std::pair<std::string_view, std::string_view>>& rows) {
  // Counts the actions the engine binds for this profile. An engine binding with no adapter
  // command, or an adapter row with no meaning, breaks one of the two count checks.
  std::size_t engine_actions = 0;
  for (std::size_t i = 0; i < kSemanticActionCount; ++i)
    engine_actions += optimized_binding(profile, static_cast<SemanticAction>(i)) ? 1 : 0;
  EXPECT_EQ(engine_actions, meanings.size()) << profile_id(profile);
  EXPECT_EQ(rows.size(), meanings.size()) << profile_id(profile);
  for (const Meaning& meaning : meanings) {
    // Finds the adapter row by its command; a missing row stops this profile's checks.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& r) { return r.first == meaning.command; });
    ASSERT_NE(row, rows.end()) << meaning.command;
    const std::optional<Chord> tool = chord_from_tool_key(row->second);
    ASSERT_TRUE(tool) << "the engine cannot post " << row->second;
    const std::optional<Binding> engine = optimized_binding(profile, meaning.action);
    ASSERT_TRUE(engine) << profile_id(profile) << " " << semantic_action_id(meaning.action);
    // The engine's binding must be exactly the chord parsed from the adapter's key string.
    EXPECT_EQ(*engine, Binding::chord(*tool))
        << profile_id(profile) << " " << meaning.command << " is bound to " << row->second;
  }
}

TEST(ChordAgreement, AdapterKeysAreTheEnginesOptimizedChords) {
  std::vector<std::pair<std::string_view, std::string_view>> claude, gemini, codex;
  // The three tables name their fields differently, so each is flattened into command and key
  // pairs.
  for (const ClaudeBinding& b : kClaudeBindings) claude.emplace_back(b.command, b.chord);
  for (const GeminiBinding& b : kGeminiBindings) gemini.emplace_back(b.command, b.key);
  for (const CodexBinding& b : kCodexBindings) codex.emplace_back(b.action, b.key);
  expect_same_keys(Profile::Claude, kClaudeMeanings, claude);
  expect_same_keys(Profile::Gemini, kGeminiMeanings, gemini);
  expect_same_keys(Profile::Codex, kCodexMeanings, codex);
  // Terminal has no optimized binding for any action.
  for (std::size_t i = 0; i < kSemanticActionCount; ++i)
    EXPECT_FALSE(optimized_binding(Profile::Terminal, static_cast<SemanticAction>(i)));
}

TEST(ChordAgreement, ParserRefusesWhatTheEngineCannotPost) {
  EXPECT_FALSE(chord_from_tool_key("hyper+n"));
  EXPECT_FALSE(chord_from_tool_key("f24"));
  // Modifiers keep the order they are written in, so alt becomes Option ahead of Shift.
  EXPECT_EQ(chord_from_tool_key("alt+shift+n"),
            Chord::of({Key::Option, Key::Shift}, KeyCode::of(U'n')));
}

}  // namespace
}  // namespace thumbdeck
