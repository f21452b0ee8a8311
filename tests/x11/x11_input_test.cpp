// Input synthesis through XTest on a private Xvfb, observed by a listener window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/input_commands.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/xtest_input.h"
#include "support/xvfb.h"
#include "x11_listener.h"

// Xlib last: its macros (None, Status, Bool) collide with C++ names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace thumbdeck {
namespace {

using testing::X11Listener;
using testing::XInputEvent;
using Kind = XInputEvent::Kind;

// The server's whole core keyboard map.
std::vector<KeySym> keyboard_map(const std::string& display_name) {
  // Uses its own connection, so the map is read as the server holds it, apart from any device
  // under test.
  Display* display = XOpenDisplay(display_name.c_str());
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  int per = 0;
  // XGetKeyboardMapping returns per keysyms for each keycode from min to max, so the copy below
  // takes (max - min + 1) * per entries; two maps compare equal only if every binding matches.
  KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> map(syms, syms + (max - min + 1) * per);
  XFree(syms);
  XCloseDisplay(display);
  return map;
}

// One Xvfb serves the whole suite: it is created in SetUpTestSuite and deleted in
// TearDownTestSuite, while each test gets a fresh listener and fresh platform services.
class XTestInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testing::PrivateXvfb();
    // If Xvfb failed to start, DISPLAY is left alone and each test's SetUp then fails on ok().
    if (xvfb_->ok()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
    // Set again for every test, because the no-display test unsets DISPLAY and then points it at
    // :4999, which would otherwise carry into the tests after it.
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    listener_ = std::make_unique<X11Listener>(xvfb_->display());
    ASSERT_TRUE(listener_->ok());
    // platform_.open_input is the factory that the command functions are handed to open their
    // device on each call.
    platform_ = linux_platform_services();
  }

  std::unique_ptr<InputDevice> open_device() {
    auto device = open_xtest_input();
    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from a void function;
    // on failure the error is recorded and the caller gets nullptr.
    EXPECT_TRUE(device) << device.error();
    return device ? std::move(device).value() : nullptr;
  }

  // Presses and releases of keys and buttons seen once the posting has settled.
  std::vector<std::string> settled_keys() {
    // Waiting for quiet first keeps events still in flight from being left out of the trace.
    listener_->settle();
    return listener_->key_trace();
  }

  static testing::PrivateXvfb* xvfb_;
  std::unique_ptr<X11Listener> listener_;
  PlatformServices platform_;
};

testing::PrivateXvfb* XTestInput::xvfb_ = nullptr;

TEST_F(XTestInput, TypedUnicodeTextArrivesExactlyEveryTime) {
  const std::string text = "héllo → wörld ✓ 日本";
  // Ten runs in a row check that the text arrives the same each time; the listener is cleared
  // before every run.
  for (int run = 0; run < 10; ++run) {
    listener_->clear();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(type_text(platform_.open_input, text));
    // The logged count is of code points, not bytes: h, é, l, l, o, space, →, space, w, ö, r, l,
    // d, space, ✓, space, 日, 本 make 18.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "📝 Typing text: 18 characters\n📝 Text typed successfully\n");
    listener_->settle();
    EXPECT_EQ(listener_->typed_text(), testing::utf32(text)) << "run " << run;
  }
}

TEST_F(XTestInput, TextWithShiftedKeysControlsAndMoreCharactersThanSpareKeys) {
  // 60 distinct characters the keyboard lacks force several bursts of bindings.
  std::string cjk;
  // Encodes each code point from U+4E00 as three UTF-8 bytes; for U+4E00 this gives 0xE4, 0xB8
  // (0x80 | 0x38) and 0x80.
  for (char32_t c = U'\u4e00'; c < U'\u4e00' + 60; ++c) {
    cjk += static_cast<char>(0xe0 | (c >> 12));
    cjk += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    cjk += static_cast<char>(0x80 | (c & 0x3f));
  }
  const std::string text =
      "Hello, World! (\"quoted\") ~50%\n\tnext line: " + cjk + " Ünïcödé → done?";
  // The map is read before typing, so the comparison afterwards shows the server is back as it
  // was.
  const std::vector<KeySym> before = keyboard_map(xvfb_->display());
  ASSERT_TRUE(type_text(platform_.open_input, text));
  listener_->settle();
  EXPECT_EQ(listener_->typed_text(), testing::utf32(text));
  const std::vector<KeySym> after = keyboard_map(xvfb_->display());
  EXPECT_EQ(before, after) << "every binding the device made is restored when it is dropped";
}

TEST_F(XTestInput, EnterAndAChordWithCommandAndShift) {
  // The spaces around the key name are accepted, and Enter arrives as Return with no modifiers.
  ASSERT_TRUE(synthesize_key(platform_.open_input, " Enter ", {}));
  EXPECT_EQ(settled_keys(), (std::vector<std::string>{"+Return", "-Return"}));

  listener_->clear();
  // The modifier names CMD and shift are accepted in either case; they are pressed in the order
  // listed and released in reverse.
  ASSERT_TRUE(synthesize_key(platform_.open_input, "A", {"CMD", "shift"}));
  EXPECT_EQ(settled_keys(),
            (std::vector<std::string>{"+Super_L", "+Shift_L", "+a", "-a", "-Shift_L", "-Super_L"}));
  const auto events = listener_->events();
  const auto a = std::find_if(events.begin(), events.end(),
                              [](const XInputEvent& e) { return e.is_key(XK_a, Kind::KeyDown); });
  ASSERT_NE(a, events.end());
  EXPECT_EQ(a->state & (ShiftMask | Mod4Mask | Mod1Mask | ControlMask), ShiftMask | Mod4Mask)
      << "Command is Super on Mod4";
  // typed_keysym comes from XLookupString applied with the event's state, so Shift turns a into A,
  // while the trace shows the unshifted keysym.
  EXPECT_EQ(a->typed_keysym, static_cast<unsigned long>(XK_A));

  listener_->clear();
  ASSERT_TRUE(synthesize_key(platform_.open_input, "x", {"option", "ctrl"}));
  listener_->settle();
  const auto x = listener_->events();
  const auto press = std::find_if(
      x.begin(), x.end(), [](const XInputEvent& e) { return e.is_key(XK_x, Kind::KeyDown); });
  ASSERT_NE(press, x.end());
  EXPECT_EQ(press->state & (ShiftMask | Mod4Mask | Mod1Mask | ControlMask), Mod1Mask | ControlMask)
      << "Option is Alt on Mod1";
}

// Each bad name must fail, and the empty event list at the end covers all five calls: none of them
// may post anything.
TEST_F(XTestInput, NameErrorsPostNothing) {
  struct Case {
    std::string key;
    std::vector<std::string> modifiers;
    std::string error;
  };
  // Key names are matched with case, so f1 and Foo are unknown. A bad modifier name is reported
  // trimmed and lower-cased, as "Hyper " shows, and a valid shift listed before it does not
  // prevent the failure.
  for (const Case& c : std::vector<Case>{{"f1", {}, "Unknown key: f1"},
                                         {"Foo", {}, "Unknown key: Foo"},
                                         {"x", {"hyper"}, "Unknown modifier: hyper"},
                                         {"x", {"shift", "Hyper "}, "Unknown modifier: hyper"}}) {
    auto result = synthesize_key(platform_.open_input, c.key, c.modifiers);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  auto button = synthesize_mouse_click(platform_.open_input, "back");
  ASSERT_FALSE(button);
  EXPECT_EQ(button.error(), "Unknown mouse button: back");
  listener_->settle();
  EXPECT_TRUE(listener_->events().empty());
}

TEST_F(XTestInput, FunctionKeysBeyondTheDefaultKeymapArriveAsThemselves) {
  auto device = open_device();
  ASSERT_TRUE(device);
  // F13 to F18 need keycodes that the device binds, while F12 is in the default map; each is a
  // Click, so a press and a release come in pairs in the order given.
  for (const Key key : {Key::F13, Key::F14, Key::F15, Key::F16, Key::F17, Key::F18, Key::F12}) {
    ASSERT_TRUE(device->key(KeyCode::named(key), KeyDirection::Click));
  }
  EXPECT_EQ(settled_keys(),
            (std::vector<std::string>{"+F13", "-F13", "+F14", "-F14", "+F15", "-F15", "+F16",
                                      "-F16", "+F17", "-F17", "+F18", "-F18", "+F12", "-F12"}));
  // A second device finds the bindings in place and uses them.
  auto second = open_device();
  // Cleared only after the second device is open, so the trace holds just that device's F13.
  listener_->clear();
  ASSERT_TRUE(second->key(KeyCode::named(Key::F13), KeyDirection::Click));
  EXPECT_EQ(settled_keys(), (std::vector<std::string>{"+F13", "-F13"}));
}

TEST_F(XTestInput, CharactersMissingFromTheKeyboardAsChordKeys) {
  auto device = open_device();
  // A Latin-1 letter, an ASCII symbol and a CJK ideograph, each sent as one Click; the typed text
  // must come back in the same order.
  for (const char32_t c : {U'\u00e9', U'?', U'\u65e5'}) {
    ASSERT_TRUE(device->key(KeyCode::of(c), KeyDirection::Click));
  }
  listener_->settle();
  EXPECT_EQ(listener_->typed_text(), U"\u00e9?\u65e5");
}

TEST_F(XTestInput, DroppingADeviceReleasesWhatItHolds) {
  const std::vector<KeySym> before = keyboard_map(xvfb_->display());
  {
    // The device lives only inside this block, so it is destroyed before the checks below.
    auto device = open_device();
    ASSERT_TRUE(device->key(KeyCode::named(Key::Control), KeyDirection::Press));
    ASSERT_TRUE(device->key(KeyCode::named(Key::Shift), KeyDirection::Press));
  }
  // Held keys are released in reverse order of pressing, Shift before Control.
  EXPECT_EQ(settled_keys(),
            (std::vector<std::string>{"+Control_L", "+Shift_L", "-Shift_L", "-Control_L"}));
  EXPECT_EQ(keyboard_map(xvfb_->display()), before) << "F13-F18 are unbound again";
}

TEST_F(XTestInput, ScrollLinesAreWheelButtons) {
  auto device = open_device();
  // Negative counts scroll up as button 4, positive counts down as button 5, and zero posts
  // nothing, so -2, 3 and 0 give 4, 4, 5, 5, 5.
  ASSERT_TRUE(device->scroll_lines(-2));  // toward the top
  ASSERT_TRUE(device->scroll_lines(3));
  ASSERT_TRUE(device->scroll_lines(0));
  listener_->settle();
  std::vector<unsigned> presses;
  for (const XInputEvent& e : listener_->events()) {
    if (e.kind == Kind::ButtonDown) presses.push_back(e.button);
  }
  EXPECT_EQ(presses, (std::vector<unsigned>{4, 4, 5, 5, 5}));
}

TEST_F(XTestInput, MouseMoveClickAndDrag) {
  ASSERT_TRUE(synthesize_mouse_move(platform_.open_input, 25, -40));
  // The listener warped the pointer to (400, 300), so a move of 25, -40 must end at (425, 260).
  ASSERT_TRUE(listener_->wait_for([](const auto& events) {
    return !events.empty() && events.back().kind == Kind::Motion && events.back().x == 425 &&
           events.back().y == 260;
  })) << "relative to the pointer at (400, 300)";

  listener_->clear();
  ASSERT_TRUE(synthesize_mouse_click(platform_.open_input, "Middle"));
  ASSERT_TRUE(synthesize_mouse_click(platform_.open_input, "right"));
  listener_->settle();
  std::vector<std::pair<Kind, unsigned>> buttons;
  // Every event kind is kept, so a stray motion event would also fail the exact comparison.
  for (const XInputEvent& e : listener_->events()) buttons.emplace_back(e.kind, e.button);
  EXPECT_EQ(
      buttons,
      (std::vector<std::pair<Kind, unsigned>>{
          {Kind::ButtonDown, 2}, {Kind::ButtonUp, 2}, {Kind::ButtonDown, 3}, {Kind::ButtonUp, 3}}));

  // The user holds the left button (another client posts it); a move is then a drag.
  Display* user = XOpenDisplay(xvfb_->display().c_str());
  // A second connection presses button 1 through XTest itself, so the held button was not posted
  // by the device under test.
  XTestFakeButtonEvent(user, 1, True, CurrentTime);
  XSync(user, False);
  listener_->clear();
  ASSERT_TRUE(synthesize_mouse_move(platform_.open_input, -5, 5));
  ASSERT_TRUE(listener_->wait_for(
      [](const auto& events) { return !events.empty() && events.back().kind == Kind::Motion; }));
  // Button1Mask in the motion's state shows that the move arrived while the button was down, as a
  // drag.
  EXPECT_TRUE(listener_->events().back().state & Button1Mask);
  // Released before closing, so the held button does not carry into later tests on the shared
  // Xvfb.
  XTestFakeButtonEvent(user, 1, False, CurrentTime);
  XCloseDisplay(user);
}

TEST_F(XTestInput, WithoutADisplayEveryCommandReportsTheStartUpFailure) {
  // With no DISPLAY, each command fails when it opens its device, and the reason follows a fixed
  // prefix.
  unsetenv("DISPLAY");
  auto key = synthesize_key(platform_.open_input, "a", {});
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Failed to initialize input synthesis: DISPLAY is not set");
  ::testing::internal::CaptureStdout();
  auto typed = type_text(platform_.open_input, "hello");
  // type_text prints its count before the device is opened, so that line appears even though
  // typing fails.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "📝 Typing text: 5 characters\n");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(), "Failed to initialize input synthesis: DISPLAY is not set");

  // A display name with no server behind it gives a different reason: the connection cannot be
  // opened.
  setenv("DISPLAY", ":4999", 1);
  auto moved = synthesize_mouse_move(platform_.open_input, 1, 1);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "Failed to initialize input synthesis: cannot open X display :4999");
  auto clicked = synthesize_mouse_click(platform_.open_input, "left");
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error(), "Failed to initialize input synthesis: cannot open X display :4999");
}

}  // namespace
}  // namespace thumbdeck
