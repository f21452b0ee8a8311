// Key, modifier and mouse-button names, and the input commands' rules around a device double
// that can be told to fail (the real XTest device never refuses a press).
#include "commands/input_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input_names.h"
#include "platform/platform.h"

namespace thumbdeck {
namespace {

// Each name is normalised (trimmed of Unicode white space, then lower-cased) before lookup. A name
// matches a named key through its aliases, or else must be exactly one character, which becomes
// that character's key.
TEST(InputNames, KeysAfterTrimAndUnicodeLowerCase) {
  struct Case {
    std::string name;
    std::optional<KeyCode> key;
  };
  const std::vector<Case> cases = {
      {" Enter ", KeyCode::named(Key::Return)},
      {"RETURN", KeyCode::named(Key::Return)},
      {"\u00a0esc\u2003", KeyCode::named(Key::Escape)},  // Unicode white space is trimmed
      {"Tab", KeyCode::named(Key::Tab)},
      {"SpaceBar", KeyCode::named(Key::Space)},
      {"backspace", KeyCode::named(Key::Backspace)},
      {"Del", KeyCode::named(Key::Delete)},
      {"ArrowUp", KeyCode::named(Key::Up)},
      {"downarrow", KeyCode::named(Key::Down)},
      {"arrowleft", KeyCode::named(Key::Left)},
      {"RightArrow", KeyCode::named(Key::Right)},
      {"PageUp", KeyCode::named(Key::PageUp)},
      {"pagedown", KeyCode::named(Key::PageDown)},
      {"HOME", KeyCode::named(Key::Home)},
      {"end", KeyCode::named(Key::End)},
      {"A", KeyCode::of(U'a')},
      {"\u00c9", KeyCode::of(U'\u00e9')},  // É → é
      {"\u03a3", KeyCode::of(U'\u03c3')},  // a lone capital sigma is not word-final
      {"\u65e5", KeyCode::of(U'\u65e5')},  // 日
      {"?", KeyCode::of(U'?')},
      {"f1", std::nullopt},  // no names for function keys
      {"F13", std::nullopt},
      {"page up", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"ab", std::nullopt},
      {"\u0130", std::nullopt},  // İ lower-cases to two characters
  };
  // The name is quoted in the failure message so that white-space cases stay visible.
  for (const Case& c : cases) {
    EXPECT_EQ(key_for_name(normalize_input_name(c.name)), c.key) << "name: '" << c.name << "'";
  }
}

TEST(InputNames, ModifiersAndMouseButtons) {
  // Several aliases map to one modifier: "alt" and "option" give Option, and "cmd", "command",
  // "meta", "super" and "win" give Command.
  const std::vector<std::pair<std::string, std::optional<Key>>> modifiers = {
      {"ctrl", Key::Control},    {" Control", Key::Control}, {"SHIFT", Key::Shift},
      {"alt", Key::Option},      {"Option", Key::Option},    {"CMD", Key::Command},
      {"command", Key::Command}, {"meta", Key::Command},     {"Super", Key::Command},
      {"win", Key::Command},     {"hyper", std::nullopt},    {"fn", std::nullopt},
  };
  for (const auto& [name, key] : modifiers) {
    EXPECT_EQ(modifier_for_name(normalize_input_name(name)), key) << name;
  }
  EXPECT_EQ(mouse_button_for_name(normalize_input_name(" Middle ")), MouseButton::Middle);
  // These calls skip normalisation, so they pass names already in lower case.
  EXPECT_EQ(mouse_button_for_name("left"), MouseButton::Left);
  EXPECT_EQ(mouse_button_for_name("right"), MouseButton::Right);
  EXPECT_EQ(mouse_button_for_name("back"), std::nullopt);
}

TEST(InputNames, KeyNamesForErrorTexts) {
  // `key_name` gives the display names used in error texts and in the scripted device's log below.
  EXPECT_EQ(key_name(KeyCode::named(Key::Return)), "Return");
  EXPECT_EQ(key_name(KeyCode::named(Key::PageDown)), "Page Down");
  EXPECT_EQ(key_name(KeyCode::named(Key::F13)), "F13");
  EXPECT_EQ(key_name(KeyCode::named(Key::Option)), "Option");
  EXPECT_EQ(key_name(KeyCode::of(U'c')), "c");
  EXPECT_EQ(key_name(KeyCode::of(U'\u65e5')), "\u65e5");
}

// Records every call; a key operation on a listed key can be made to fail.
struct DeviceLog {
  // Calls in the order received, with "drop" added when the device is destroyed, so the log shows
  // when a command lets go of it.
  std::vector<std::string> calls;
  // Counts devices created, so a test can show that no device was opened.
  int opened = 0;
  int dropped = 0;
  // The `key_name` whose press fails; empty fails nothing unless a key's name is empty.
  std::string fail_press_of;
  std::string fail_click_of;
};

// An input device that logs each call into a `DeviceLog` and fails a key press or click when the
// key's name matches the configured one.
class ScriptedDevice final : public InputDevice {
 public:
  explicit ScriptedDevice(DeviceLog& log) : log_(log) { ++log_.opened; }
  ~ScriptedDevice() override {
    ++log_.dropped;
    log_.calls.push_back("drop");
  }
  Status key(const KeyCode& key, KeyDirection direction) override {
    const std::string name = key_name(key);
    // Chooses the log verb from the direction, so presses, releases and clicks of the same key are
    // told apart.
    const char* verb = direction == KeyDirection::Press     ? "press "
                       : direction == KeyDirection::Release ? "release "
                                                            : "click ";
    log_.calls.push_back(verb + name);
    // A failure needs both the matching direction and the matching name; the call is logged before
    // it fails.
    if (direction == KeyDirection::Press && name == log_.fail_press_of)
      return make_error("press refused");
    if (direction == KeyDirection::Click && name == log_.fail_click_of)
      return make_error("click refused");
    return {};
  }
  Status move_pointer(int dx, int dy) override {
    log_.calls.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
    return {};
  }
  Status click(MouseButton button) override {
    log_.calls.push_back("button " + std::to_string(static_cast<int>(button)));
    return {};
  }
  // Scrolling is not logged.
  Status scroll_lines(int) override { return {}; }
  Status type_text(std::string_view text) override {
    log_.calls.push_back("type " + std::string(text));
    return {};
  }

 private:
  DeviceLog& log_;
};

class InputCommandRules : public ::testing::Test {
 protected:
  InputCommandRules() {
    // Each call creates a new device that logs into `log_`, and the fixture outlives every device.
    platform_.open_input = [this]() -> Result<std::unique_ptr<InputDevice>> {
      return std::unique_ptr<InputDevice>(std::make_unique<ScriptedDevice>(log_));
    };
  }
  DeviceLog log_;
  PlatformServices platform_;
};

TEST_F(InputCommandRules, ChordOrderAndNameErrorsBeforeAnyDevice) {
  // Modifiers are pressed in the given order, then the key is clicked, then the modifiers are
  // released in reverse, and then the device is dropped.
  ASSERT_TRUE(synthesize_key(platform_.open_input, "A", {"CMD", "shift"}));
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"press Command", "press Shift", "click a",
                                                  "release Shift", "release Command", "drop"}));
  // Clears the log and counters before the error cases.
  log_ = {};
  auto unknown_key = synthesize_key(platform_.open_input, "Foo", {"hyper"});
  ASSERT_FALSE(unknown_key);
  EXPECT_EQ(unknown_key.error(), "Unknown key: Foo") << "the key is tested first, as received";
  auto unknown_modifier = synthesize_key(platform_.open_input, "x", {"ctrl", " HYPER "});
  ASSERT_FALSE(unknown_modifier);
  // The modifier error shows the normalised name "hyper", taken from " HYPER ", unlike the key
  // error above, which keeps "Foo" as received.
  EXPECT_EQ(unknown_modifier.error(), "Unknown modifier: hyper");
  auto unknown_button = synthesize_mouse_click(platform_.open_input, " Back");
  ASSERT_FALSE(unknown_button);
  EXPECT_EQ(unknown_button.error(), "Unknown mouse button: back");
  EXPECT_EQ(log_.opened, 0) << "no device for a call refused by its names";
}

TEST_F(InputCommandRules, FailedModifierPressEndsTheCallAndDropsTheDevice) {
  // Shift is the second of three modifiers, so Control is already pressed and Option is not yet.
  log_.fail_press_of = "Shift";
  auto result = synthesize_key(platform_.open_input, "a", {"ctrl", "shift", "alt"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to press modifier: press refused");
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"press Control", "press Shift", "drop"}))
      << "no key and no further modifier; dropping the device releases Control";
}

TEST_F(InputCommandRules, FailedKeyStillReleasesModifiersInReverse) {
  // "enter" resolves to the Return key, whose click is made to fail.
  log_.fail_click_of = "Return";
  auto result = synthesize_key(platform_.open_input, "enter", {"ctrl", "shift"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to synthesize key: click refused");
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"press Control", "press Shift", "click Return",
                                                  "release Shift", "release Control", "drop"}));
}

// Typed text is often dictated: the log gives its length in characters and never its words.
TEST_F(InputCommandRules, TypeTextLogsTheLengthNeverTheText) {
  struct Case {
    std::string text;
    std::string logged;
  };
  // Lengths count characters, not bytes. 60 x's, one é and 59 y's make 120 characters, although é
  // takes two bytes. The three CJK characters take nine bytes but count as 3.
  const std::vector<Case> cases = {
      {"my password is hunter2", "22 characters"},
      {std::string(60, 'x') + "\u00e9" + std::string(59, 'y'), "120 characters"},
      {"\u65e5\u672c\u8a9e", "3 characters"},
      {"", "0 characters"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(type_text(platform_.open_input, c.text));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "📝 Typing text: " + c.logged + "\n📝 Text typed successfully\n");
    if (!c.text.empty()) {
      // Checks that the first two bytes of the text do not appear in the output, so neither the
      // text nor its start is logged.
      EXPECT_EQ(out.find(c.text.substr(0, 2)), std::string::npos) << out;
    }
  }
}

TEST_F(InputCommandRules, StartUpFailureCarriesTheLibraryError) {
  // Every later call fails at start-up, before any device exists.
  platform_.open_input = []() -> Result<std::unique_ptr<InputDevice>> {
    return make_error("no seat");
  };
  auto typed = type_text(platform_.open_input, "hi");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "Failed to initialize input synthesis: no seat");
  auto moved = synthesize_mouse_move(platform_.open_input, 1, 2);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Failed to initialize input synthesis: no seat");
}

TEST_F(InputCommandRules, InputPathRecordSaysWhatIsInUseAndWhyNot) {
  // The JSON record has its keys in the order path, label, error, windowContext. The error and the
  // window-context reason come straight from the platform.
  platform_.input_status = [] {
    return InputPathStatus{InputPath::Uinput, "cannot open /dev/uinput: Permission denied"};
  };
  platform_.window_context_unavailable =
      "This desktop does not tell other applications which window is focused";
  EXPECT_EQ(get_input_path(platform_).value().dump(),
            R"({"path":"uinput","label":"uinput","error":"cannot open /dev/uinput: Permission )"
            R"(denied","windowContext":"This desktop does not tell other applications which )"
            R"(window is focused"})");
  // With no error and no reason, both fields become JSON null instead of being left out.
  platform_.input_status = [] { return InputPathStatus{InputPath::WaylandVirtualKeyboard, {}}; };
  platform_.window_context_unavailable.reset();
  EXPECT_EQ(get_input_path(platform_).value().dump(),
            R"({"path":"wayland-virtual-keyboard","label":"Wayland virtual keyboard",)"
            R"("error":null,"windowContext":null})");
}

}  // namespace
}  // namespace thumbdeck
