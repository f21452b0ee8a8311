// uinput through the process's own input service, inside a throwaway virtual machine (see
// run_in_qemu.sh): the service creates "Thumbdeck virtual keyboard" on the guest kernel's
// /dev/uinput, and what the kernel delivers on the device's /dev/input/eventN is read back and
// checked as evdev codes and values, over the us, de and fr layouts.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/input_service.h"
#include "platform/linux/uinput_input.h"

namespace thumbdeck {
namespace {

using namespace std::chrono_literals;

// One key event: evdev code and value (1 press, 0 release).
using KeyEvent = std::pair<unsigned, int>;

// The key xkeyboard-config gives ISO_Level3_Shift (AltGr) first: <LVL3>, xkb code 92, which has
// no name among the kernel's key codes.
constexpr unsigned kLevel3 = 84;

// The event node of the device named `name`, opened for reading; -1 when there is none.
int open_event_node(const std::string& name) {
  DIR* dir = ::opendir("/dev/input");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string node = entry->d_name;
    if (!node.starts_with("event")) continue;
    const int fd = ::open(("/dev/input/" + node).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    char device_name[256] = {};
    if (::ioctl(fd, EVIOCGNAME(sizeof device_name - 1), device_name) >= 0 && name == device_name) {
      found = fd;
      break;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return found;
}

class UinputThroughTheService : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string layout = GetParam();
    service_ = std::make_shared<InputService>(InputPath::Uinput, [layout] {
      return open_uinput_input("/dev/uinput",
                               [layout] { return XkbLayout::from_names(layout, ""); });
    });
    auto handle = service_->open_handle();
    ASSERT_TRUE(handle) << handle.error();
    handle_ = std::move(handle).value();
    events_ = open_event_node(kUinputDeviceName);
    ASSERT_GE(events_, 0) << "no /dev/input/event node named " << kUinputDeviceName;
  }

  void TearDown() override {
    if (events_ >= 0) ::close(events_);
  }

  // The key events that arrived since the last call.
  std::vector<KeyEvent> drain() {
    std::this_thread::sleep_for(50ms);
    std::vector<KeyEvent> keys;
    input_event event{};
    while (::read(events_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      if (event.type == EV_KEY) keys.emplace_back(event.code, event.value);
    }
    return keys;
  }

  static std::vector<KeyEvent> tap(unsigned code, std::vector<unsigned> modifiers = {}) {
    std::vector<KeyEvent> keys;
    for (const unsigned m : modifiers) keys.emplace_back(m, 1);
    keys.emplace_back(code, 1);
    keys.emplace_back(code, 0);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) keys.emplace_back(*it, 0);
    return keys;
  }

  static std::vector<KeyEvent> join(std::initializer_list<std::vector<KeyEvent>> parts) {
    std::vector<KeyEvent> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  std::shared_ptr<InputService> service_;
  std::unique_ptr<InputDevice> handle_;
  int events_ = -1;
};

// Typed text per layout: the layout's keys and level modifiers.
TEST_P(UinputThroughTheService, TypedTextArrivesAsTheLayoutsKeys) {
  const std::string layout = GetParam();
  struct Case {
    std::string text;
    std::vector<KeyEvent> keys;
  };
  std::vector<Case> cases;
  if (layout == "us") {
    cases = {{"aA!\n", join({tap(KEY_A), tap(KEY_A, {KEY_LEFTSHIFT}), tap(KEY_1, {KEY_LEFTSHIFT}),
                             tap(KEY_ENTER)})}};
  } else if (layout == "de") {
    cases = {{"zyü@", join({tap(KEY_Y), tap(KEY_Z), tap(KEY_LEFTBRACE), tap(KEY_Q, {kLevel3})})}};
  } else {
    cases = {{"a1é€",
              join({tap(KEY_Q), tap(KEY_1, {KEY_LEFTSHIFT}), tap(KEY_2), tap(KEY_E, {kLevel3})})}};
  }
  for (const Case& c : cases) {
    ASSERT_TRUE(handle_->type_text(c.text)) << c.text;
    EXPECT_EQ(drain(), c.keys) << c.text;
  }
}

// Chords hold their modifiers around the key; F13-F18 go out as their own evdev codes.
TEST_P(UinputThroughTheService, ChordsAndFunctionKeys) {
  for (const Key m : {Key::Control, Key::Shift}) {
    ASSERT_TRUE(handle_->key(KeyCode::named(m), KeyDirection::Press));
  }
  ASSERT_TRUE(handle_->key(KeyCode::of(U'c'), KeyDirection::Click));
  for (const Key m : {Key::Shift, Key::Control}) {
    ASSERT_TRUE(handle_->key(KeyCode::named(m), KeyDirection::Release));
  }
  EXPECT_EQ(drain(), (std::vector<KeyEvent>{{KEY_LEFTCTRL, 1},
                                            {KEY_LEFTSHIFT, 1},
                                            {KEY_C, 1},
                                            {KEY_C, 0},
                                            {KEY_LEFTSHIFT, 0},
                                            {KEY_LEFTCTRL, 0}}));
  ASSERT_TRUE(handle_->key(KeyCode::named(Key::F13), KeyDirection::Click));
  ASSERT_TRUE(handle_->key(KeyCode::named(Key::F18), KeyDirection::Click));
  EXPECT_EQ(drain(), join({tap(KEY_F13), tap(KEY_F18)}));
}

// A key held by a handle is released when the handle goes; text the layout cannot type and
// there is no clipboard for (the console) is refused before anything goes out.
TEST_P(UinputThroughTheService, DroppedHandleReleasesAndUntypableTextIsRefused) {
  const Status refused = handle_->type_text("a✓");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("✓"), std::string::npos) << refused.error();
  ASSERT_TRUE(handle_->key(KeyCode::named(Key::Shift), KeyDirection::Press));
  handle_.reset();
  EXPECT_EQ(drain(), (std::vector<KeyEvent>{{KEY_LEFTSHIFT, 1}, {KEY_LEFTSHIFT, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, UinputThroughTheService, ::testing::Values("us", "de", "fr"));

}  // namespace
}  // namespace thumbdeck
