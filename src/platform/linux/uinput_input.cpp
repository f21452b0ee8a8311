// Input synthesis through a kernel virtual device: GNOME, KDE Plasma and every other
// compositor, X11 and the console alike, since events enter where a physical keyboard's do.
// Implements: a device "Thumbdeck virtual keyboard" with keys, three mouse buttons, relative
// motion and a wheel; key press/release/click for the named keys, the four modifiers (Option
// is Alt, Command is Super) and any character the user's layout has, each turned into an
// evdev code and the modifier keys of its level through xkbcommon; F13-F18 as the evdev codes
// KEY_F13..KEY_F18; typed text the same way, with the characters the layout cannot type pasted
// through the clipboard and the paste chord (paste_text), the clipboard's earlier content put
// back afterwards. The layout is read again when the device is created and then at most once a
// second before a post, so a layout change is followed.
// Lacks: a keysym of its own for F13-F18: the desktop's layout decides what KEY_F13..KEY_F18
// mean (xkeyboard-config's evdev layouts say XF86Tools and XF86Launch5..9, which terminals
// ignore); pasting on the console (no clipboard there: the error names the characters);
// layout groups other than the first; Caps Lock awareness.
#include "platform/linux/uinput_input.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "common/utf8.h"
#include "platform/linux/paste_text.h"
#include "platform/linux/wayland_keymap.h"
#include "platform/linux/x11_keymap.h"

namespace thumbdeck {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a new device is given before its first event: the desktop opens new input devices
// when udev announces them, and events sent before that are lost.
constexpr std::chrono::milliseconds kDeviceSettle{300};
constexpr std::chrono::seconds kLayoutRefresh{1};

std::string access_fix(const std::string& path) {
  return "cannot open " + path + ": " + std::strerror(errno) +
         ". Install the Thumbdeck package (its udev rule gives the logged-in user access), or "
         "add a udev rule with KERNEL==\"uinput\", TAG+=\"uaccess\" and run "
         "\"sudo modprobe uinput\"; see the README";
}

// XKBLAYOUT and XKBVARIANT from the system's keyboard settings file, if any.
std::pair<std::string, std::string> system_keyboard_setting() {
  std::ifstream file("/etc/default/keyboard");
  std::string line;
  std::string layout;
  std::string variant;
  auto value_of = [](const std::string& text) {
    std::string value = text.substr(text.find('=') + 1);
    std::erase(value, '"');
    return value.substr(0, value.find(','));  // the first layout of a list
  };
  while (std::getline(file, line)) {
    if (line.starts_with("XKBLAYOUT=")) layout = value_of(line);
    if (line.starts_with("XKBVARIANT=")) variant = value_of(line);
  }
  return {layout, variant};
}

class UinputDevice final : public InputDevice {
 public:
  UinputDevice(int fd, LayoutSource source, XkbLayout layout, UinputPaste paste)
      : fd_(fd),
        source_(std::move(source)),
        layout_(std::move(layout)),
        layout_read_(SteadyClock::now()),
        paste_(std::move(paste)) {}

  ~UinputDevice() override {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (void)emit(EV_KEY, *it, 0);
    (void)sync();
    ::ioctl(fd_, UI_DEV_DESTROY);
    ::close(fd_);
  }

  UinputDevice(const UinputDevice&) = delete;
  UinputDevice& operator=(const UinputDevice&) = delete;

  Status key(const KeyCode& key, KeyDirection direction) override {
    refresh_layout();
    const auto stroke = stroke_for_key(key);
    if (!stroke) {
      return make_error("the keyboard layout has no key for " + keysym_name(keysym_for_key(key)));
    }
    if (direction != KeyDirection::Release) {
      for (const unsigned modifier : stroke->modifiers) {
        TD_TRY(press(modifier, true));
      }
      TD_TRY(press(stroke->code, true));
    }
    if (direction != KeyDirection::Press) {
      TD_TRY(press(stroke->code, false));
      for (auto it = stroke->modifiers.rbegin(); it != stroke->modifiers.rend(); ++it) {
        TD_TRY(press(*it, false));
      }
    }
    return {};
  }

  Status move_pointer(int dx, int dy) override {
    TD_TRY(emit(EV_REL, REL_X, dx));
    TD_TRY(emit(EV_REL, REL_Y, dy));
    return sync();
  }

  Status click(MouseButton button) override {
    const unsigned code = button == MouseButton::Left     ? BTN_LEFT
                          : button == MouseButton::Middle ? BTN_MIDDLE
                                                          : BTN_RIGHT;
    TD_TRY(press(code, true));
    return press(code, false);
  }

  Status scroll_lines(int lines) override {
    if (lines == 0) return {};
    // REL_WHEEL counts positive away from the user, toward the top of the content.
    TD_TRY(emit(EV_REL, REL_WHEEL, -lines));
    return sync();
  }

  Status type_text(std::string_view utf8) override {
    refresh_layout();
    if (!clipboard_ && paste_.clipboard) clipboard_ = paste_.clipboard();
    TextPaster paster;
    paster.typable = [this](char32_t c) {
      return layout_.evdev_stroke(keysym_for_text_character(c)).has_value();
    };
    paster.type = [this](std::string_view run) { return type_run(run); };
    paster.paste = [this] { return post_chord(paste_.chord); };
    paster.clipboard = clipboard_.get();
    return type_or_paste(utf8, paster);
  }

 private:
  // F13-F18 as their own evdev codes, whatever the layout puts there; the rest through the
  // layout.
  std::optional<EvdevStroke> stroke_for_key(const KeyCode& key) const {
    const int f = static_cast<int>(key.key) - static_cast<int>(Key::F13);
    if (f >= 0 && f <= 5) return EvdevStroke{static_cast<unsigned>(KEY_F13 + f), {}};
    return layout_.evdev_stroke(keysym_for_key(key));
  }

  // A run of text the layout has; every character's key is found before the first goes out.
  Status type_run(std::string_view run) {
    std::vector<EvdevStroke> strokes;
    for (const char32_t c : decode_utf8(run)) {
      const xkb_keysym_t keysym = keysym_for_text_character(c);
      auto stroke = layout_.evdev_stroke(keysym);
      if (!stroke) return make_error("the keyboard layout cannot type " + keysym_name(keysym));
      strokes.push_back(std::move(*stroke));
    }
    for (const EvdevStroke& stroke : strokes) {
      TD_TRY(stroke_down_up(stroke));
    }
    return {};
  }

  Status stroke_down_up(const EvdevStroke& stroke) {
    for (const unsigned modifier : stroke.modifiers) {
      TD_TRY(press(modifier, true));
    }
    TD_TRY(press(stroke.code, true));
    TD_TRY(press(stroke.code, false));
    for (auto it = stroke.modifiers.rbegin(); it != stroke.modifiers.rend(); ++it) {
      TD_TRY(press(*it, false));
    }
    return {};
  }

  // Holds the keys before the last in order, clicks the last, releases the held ones.
  Status post_chord(const std::vector<KeyCode>& chord) {
    if (chord.empty()) return make_error("no paste chord");
    std::size_t held = 0;
    Status outcome;
    for (; held + 1 < chord.size(); ++held) {
      outcome = key(chord[held], KeyDirection::Press);
      if (!outcome) break;
    }
    if (outcome) outcome = key(chord.back(), KeyDirection::Click);
    while (held > 0) {
      Status released = key(chord[--held], KeyDirection::Release);
      if (outcome && !released) outcome = std::move(released);
    }
    return outcome;
  }

  void refresh_layout() {
    if (SteadyClock::now() - layout_read_ < kLayoutRefresh) return;
    layout_read_ = SteadyClock::now();
    if (auto layout = source_()) layout_ = std::move(layout).value();
  }

  Status emit(unsigned type, unsigned code, int value) {
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    if (::write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
      return make_error(std::string("writing to the uinput device failed: ") +
                        std::strerror(errno));
    }
    return {};
  }

  Status sync() { return emit(EV_SYN, SYN_REPORT, 0); }

  Status press(unsigned code, bool down) {
    TD_TRY(emit(EV_KEY, code, down ? 1 : 0));
    if (down) {
      held_.push_back(code);
    } else if (const auto it = std::find(held_.rbegin(), held_.rend(), code); it != held_.rend()) {
      held_.erase(std::next(it).base());
    }
    return sync();
  }

  int fd_;
  LayoutSource source_;
  XkbLayout layout_;
  SteadyClock::time_point layout_read_;
  UinputPaste paste_;
  std::unique_ptr<Clipboard> clipboard_;  // made at the first text that needs it
  std::vector<unsigned> held_;
};

Status configure(int fd) {
  auto set = [fd](unsigned long request, int value) { return ::ioctl(fd, request, value) == 0; };
  bool ok = set(UI_SET_EVBIT, EV_KEY) && set(UI_SET_EVBIT, EV_REL) && set(UI_SET_EVBIT, EV_SYN);
  for (int code = KEY_ESC; ok && code <= KEY_MICMUTE; ++code) ok = set(UI_SET_KEYBIT, code);
  for (const int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) ok = ok && set(UI_SET_KEYBIT, button);
  for (const int axis : {REL_X, REL_Y, REL_WHEEL}) ok = ok && set(UI_SET_RELBIT, axis);
  if (!ok)
    return make_error(std::string("configuring the uinput device failed: ") + std::strerror(errno));
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x1209;  // pid.codes, the open-source vendor id
  setup.id.product = 0x7464;
  setup.id.version = 1;
  std::strncpy(setup.name, kUinputDeviceName, UINPUT_MAX_NAME_SIZE - 1);
  if (::ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ::ioctl(fd, UI_DEV_CREATE) != 0) {
    return make_error(std::string("creating the uinput device failed: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace

Result<XkbLayout> session_layout() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    if (auto layout = wayland_user_layout()) return layout;
  }
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    if (auto layout = x11_server_layout()) return layout;
  }
  const char* named = std::getenv("XKB_DEFAULT_LAYOUT");
  if (named != nullptr && *named != '\0') return XkbLayout::from_names("", "");
  const auto [layout, variant] = system_keyboard_setting();
  if (!layout.empty()) {
    if (auto compiled = XkbLayout::from_names(layout, variant)) return compiled;
  }
  return XkbLayout::from_names("", "");
}

Result<std::unique_ptr<InputDevice>> open_uinput_input(const std::string& path, LayoutSource layout,
                                                       UinputPaste paste) {
  auto current = layout();
  if (!current) return make_error("the keyboard layout could not be read: " + current.error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return make_error(access_fix(path));
  if (Status configured = configure(fd); !configured) {
    ::close(fd);
    return make_error(configured.error());
  }
  std::this_thread::sleep_for(kDeviceSettle);
  return std::unique_ptr<InputDevice>(std::make_unique<UinputDevice>(
      fd, std::move(layout), std::move(current).value(), std::move(paste)));
}

}  // namespace thumbdeck
