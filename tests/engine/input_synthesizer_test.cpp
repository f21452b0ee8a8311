// The synthesizer's posting and error rules, against the recording device.
#include "engine/input_synthesizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_input_device.h"

namespace thumbdeck {
namespace {

// Reports whatever now_ holds, so a test moves time only by adding to now_. It starts one hour
// after a default-constructed Instant.
class FixedClock final : public Clock {
 public:
  Instant now() const override { return now_; }
  Instant now_ = Instant{} + std::chrono::hours(1);
};

// Renders one recorded input in the notation of the expected lists: a scroll as "scroll N", a
// press as "+Name", a release as "-Name" and any other direction as the bare name. For example,
// clicking {Character, 'm'} gives "m". Keys not listed print as "?".
std::string text_of(const FakeInput& p) {
  if (p.kind == FakeInput::Kind::Scroll) return "scroll " + std::to_string(p.lines);
  std::string name;
  switch (p.key.key) {
    case Key::Option:
      name = "Option";
      break;
    case Key::Shift:
      name = "Shift";
      break;
    case Key::Control:
      name = "Control";
      break;
    case Key::Home:
      name = "Home";
      break;
    case Key::End:
      name = "End";
      break;
    case Key::Backspace:
      name = "Backspace";
      break;
    case Key::Character:
      name = std::string(1, static_cast<char>(p.key.character));
      break;
    default:
      name = "?";
      break;
  }
  if (p.direction == KeyDirection::Press) return "+" + name;
  if (p.direction == KeyDirection::Release) return "-" + name;
  return name;
}

using V = std::vector<std::string>;

// Fails the listed key operations, e.g. {"+Shift"} or {"m"}.
std::function<std::optional<std::string>(const KeyCode&, KeyDirection)> failing(V which) {
  // Builds a probe holding only the key and direction, so text_of names the operation exactly as
  // the lists do. An operation matching any entry fails with "no " plus that name; for example,
  // the Shift press fails with "no +Shift", which the expected error then quotes after the key's
  // name.
  return [which](const KeyCode& key, KeyDirection direction) -> std::optional<std::string> {
    FakeInput probe;
    probe.key = key;
    probe.direction = direction;
    const std::string op = text_of(probe);
    for (const auto& w : which) {
      if (w == op) return "no " + op;
    }
    return std::nullopt;
  };
}

constexpr KeyCode kKeyM{Key::Character, 'm'};
const Binding kOptionShiftM = Binding::chord(Chord::of({Key::Option, Key::Shift}, kKeyM));
// Three chords in order: Home clicked alone, End clicked with Shift held, then Backspace clicked
// alone. Keys that are not characters carry 0 as their character.
const Binding kPowershellClear = Binding::sequence(Chord::of({}, KeyCode{Key::Home, 0}),
                                                   Chord::of({Key::Shift}, KeyCode{Key::End, 0}),
                                                   Chord::of({}, KeyCode{Key::Backspace, 0}));

// One row of the perform table: the binding, the operations the device refuses, every operation it
// accepted in order, and the exact error text.
struct Case {
  const char* label;
  Binding binding;
  V fail;
  V posted;
  const char* error;  // nullptr for success
};

TEST(InputSynthesizer, PerformRules) {
  // Refused operations never appear in the posted lists. The rows require modifiers pressed in
  // order and released in reverse, and a failed press skips the key and the later modifiers while
  // still releasing earlier ones. The first error is reported over any later one, and a sequence
  // stops after the failing chord's own releases.
  const Case cases[] = {
      {"chord", kOptionShiftM, {}, {"+Option", "+Shift", "m", "-Shift", "-Option"}, nullptr},
      {"modifier press fails: key skipped, pressed ones released",
       kOptionShiftM,
       {"+Shift"},
       {"+Option", "-Option"},
       "Keyboard input failed for Shift: no +Shift"},
      {"key fails: modifiers still released",
       kOptionShiftM,
       {"m"},
       {"+Option", "+Shift", "-Shift", "-Option"},
       "Keyboard input failed for m: no m"},
      {"release error counts when nothing failed before",
       kOptionShiftM,
       {"-Shift"},
       {"+Option", "+Shift", "m", "-Option"},
       "Keyboard input failed for Shift: no -Shift"},
      {"the first error wins",
       kOptionShiftM,
       {"m", "-Option"},
       {"+Option", "+Shift", "-Shift"},
       "Keyboard input failed for m: no m"},
      {"sequence", kPowershellClear, {}, {"Home", "+Shift", "End", "-Shift", "Backspace"}, nullptr},
      {"sequence stops at the failing chord",
       kPowershellClear,
       {"End"},
       {"Home", "+Shift", "-Shift"},
       "Keyboard input failed for End: no End"},
      {"engine-handled posts nothing", Binding::engine_handled(), {}, {}, nullptr},
      {"none posts nothing", Binding::none(), {}, {}, nullptr},
  };
  // Each row gets a fresh state, clock and synthesizer, so no device or failure carries over
  // between rows.
  for (const Case& c : cases) {
    auto state = std::make_shared<FakeInputState>();
    state->key_error = failing(c.fail);
    FixedClock clock;
    InputSynthesizer synthesizer(fake_input_factory(state), clock);
    const Status status = synthesizer.perform(c.binding);
    V posted;
    for (const FakeInput& p : state->posted) posted.push_back(text_of(p));
    EXPECT_EQ(posted, c.posted) << c.label;
    if (c.error == nullptr) {
      EXPECT_TRUE(status) << c.label << ": " << status.error();
    } else {
      EXPECT_EQ(status.error(), c.error) << c.label;
    }
    // Nothing to post creates no device.
    EXPECT_EQ(state->creation_attempts, c.binding.chord_list().empty() ? 0 : 1) << c.label;
  }
}

// While creation fails, the first call surfaces the device's own error. Later calls within two
// seconds of it get a generic retry message without a new attempt, and only a call more than two
// seconds later tries again.
TEST(InputSynthesizer, DeviceIsCreatedOnceAndRetriedOnlyAfterTwoSeconds) {
  auto state = std::make_shared<FakeInputState>();
  state->creation_error = "no display";
  FixedClock clock;
  InputSynthesizer synthesizer(fake_input_factory(state), clock);
  EXPECT_EQ(synthesizer.scroll_lines(1).error(), "Keyboard input is unavailable: no display");
  EXPECT_EQ(synthesizer.key(kKeyM, KeyDirection::Click).error(),
            "Keyboard input is unavailable. Retrying shortly.");
  clock.now_ += std::chrono::seconds(2);  // exactly two seconds is not yet more than two
  EXPECT_EQ(synthesizer.perform(kOptionShiftM).error(),
            "Keyboard input is unavailable. Retrying shortly.");
  // Three calls but one attempt, because the two later calls fell inside the two-second window.
  EXPECT_EQ(state->creation_attempts, 1);
  state->creation_error.reset();
  // Now 2.001 s after the failure, so the next call retries, and with the error cleared it
  // succeeds.
  clock.now_ += std::chrono::milliseconds(1);
  EXPECT_TRUE(synthesizer.scroll_lines(-3));
  EXPECT_TRUE(synthesizer.key(kKeyM, KeyDirection::Click));
  // Two attempts in all, because the device created by scroll_lines is reused by key.
  EXPECT_EQ(state->creation_attempts, 2);
  EXPECT_TRUE(synthesizer.has_device());
  ASSERT_EQ(state->posted.size(), 2u);
  EXPECT_EQ(text_of(state->posted[0]), "scroll -3");
}

// A scroll refused by an existing device gets the "Controller scrolling failed: " prefix, not the
// unavailable message.
TEST(InputSynthesizer, ScrollFailureText) {
  auto state = std::make_shared<FakeInputState>();
  state->scroll_error = "failed creating event to scroll";
  FixedClock clock;
  InputSynthesizer synthesizer(fake_input_factory(state), clock);
  EXPECT_EQ(synthesizer.scroll_lines(2).error(),
            "Controller scrolling failed: failed creating event to scroll");
}

}  // namespace
}  // namespace thumbdeck
