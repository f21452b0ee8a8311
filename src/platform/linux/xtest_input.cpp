// Input synthesis on X11 through the XTEST extension.
// Implements: key press/release/click for the named keys, the four modifiers (Option is Alt on
// Mod1, Command is Super on Mod4) and any character; relative pointer moves (a drag while a
// button is held, as the server reports motion with the button state); clicks; wheel lines as
// buttons 4 (toward the top) and 5; exact Unicode typing of any character, on the keyboard
// map or not.
// Lacks: awareness of Caps Lock, of a keyboard layout group other than the first, or of
// modifiers the user holds while text is typed; the engine's own device keeps its F13-F18
// bindings until the X server resets, as it lives as long as the process.
//
// Written on Xlib and libXtst directly. libxdo was tried for typing and lost characters (it
// rebinds one scratch key code for every character, and clients fetch the changed keyboard
// map lazily, so a key can be read through the next character's binding). Here:
// - F13-F18, which the default keymap lacks, are bound to spare key codes once when the device
//   is created and stay bound for the device's life; dropping the device restores them.
// - A character missing from the map is bound to its own spare key code for the life of the
//   device as well, and the restore waits until clients have read the binding.
// - Text is typed in bursts: every distinct character of a burst that the keyboard has no key
//   for gets its own spare key code; the burst is typed; 200 ms later the spare codes are
//   restored (or rebound for the next burst). Characters on the keyboard are typed with their
//   own key, with Shift when they sit on the shifted level.
#include "platform/linux/xtest_input.h"

#include "common/utf8.h"
#include "platform/linux/x11_display.h"

// Xlib last: it defines macros (Status, None, True) that would rename the program's own types.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace thumbdeck {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a changed binding must stay in place after its last key was posted: clients read
// the changed keyboard map only when they next translate a key.
constexpr std::chrono::milliseconds kBindingSettle{200};

constexpr std::array<KeySym, 6> kExtraFunctionKeys = {XK_F13, XK_F14, XK_F15,
                                                      XK_F16, XK_F17, XK_F18};

KeySym keysym_for_character(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;  // Latin-1 keysyms
  return 0x01000000 | c;                                               // Unicode keysyms
}

KeySym keysym_for(const KeyCode& key) {
  switch (key.key) {
    case Key::Return:
      return XK_Return;
    case Key::Escape:
      return XK_Escape;
    case Key::Tab:
      return XK_Tab;
    case Key::Space:
      return XK_space;
    case Key::Backspace:
      return XK_BackSpace;
    case Key::Delete:
      return XK_Delete;
    case Key::Up:
      return XK_Up;
    case Key::Down:
      return XK_Down;
    case Key::Left:
      return XK_Left;
    case Key::Right:
      return XK_Right;
    case Key::Home:
      return XK_Home;
    case Key::End:
      return XK_End;
    case Key::PageUp:
      return XK_Prior;
    case Key::PageDown:
      return XK_Next;
    case Key::F12:
      return XK_F12;
    case Key::F13:
      return XK_F13;
    case Key::F14:
      return XK_F14;
    case Key::F15:
      return XK_F15;
    case Key::F16:
      return XK_F16;
    case Key::F17:
      return XK_F17;
    case Key::F18:
      return XK_F18;
    case Key::Control:
      return XK_Control_L;
    case Key::Shift:
      return XK_Shift_L;
    case Key::Option:
      return XK_Alt_L;
    case Key::Command:
      return XK_Super_L;
    case Key::Character:
      return keysym_for_character(key.character);
  }
  return NoSymbol;
}

std::string keysym_text(KeySym keysym) {
  if ((keysym & 0xff000000) == 0x01000000) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04lX", keysym & 0x00ffffff);
    return buffer;
  }
  const char* name = XKeysymToString(keysym);
  return name != nullptr ? name : "keysym " + std::to_string(keysym);
}

// A copy of the server's core keyboard map, refreshed when the server announces a change.
class KeyboardMap {
 public:
  struct Location {
    unsigned keycode;
    bool shifted;  // on the second level: needs Shift
  };

  explicit KeyboardMap(Display* display) : display_(display) { refresh(); }

  void refresh() {
    XDisplayKeycodes(display_, &min_, &max_);
    int per = 0;
    KeySym* syms =
        XGetKeyboardMapping(display_, static_cast<::KeyCode>(min_), max_ - min_ + 1, &per);
    per_ = per;
    syms_.assign(syms,
                 syms + static_cast<std::size_t>(max_ - min_ + 1) * static_cast<std::size_t>(per_));
    XFree(syms);
  }

  KeySym at(unsigned keycode, int level) const {
    if (level >= per_ || keycode < static_cast<unsigned>(min_) ||
        keycode > static_cast<unsigned>(max_))
      return NoSymbol;
    return syms_[(keycode - static_cast<unsigned>(min_)) * static_cast<unsigned>(per_) +
                 static_cast<unsigned>(level)];
  }

  // Unshifted locations first; a letter whose second level is empty has its capital there.
  std::optional<Location> find(KeySym keysym) const {
    for (unsigned kc = static_cast<unsigned>(min_); kc <= static_cast<unsigned>(max_); ++kc) {
      if (at(kc, 0) == keysym) return Location{kc, false};
    }
    for (unsigned kc = static_cast<unsigned>(min_); kc <= static_cast<unsigned>(max_); ++kc) {
      const KeySym second = at(kc, 1);
      if (second == keysym) return Location{kc, true};
      if (second == NoSymbol && at(kc, 0) != NoSymbol) {
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(at(kc, 0), &lower, &upper);
        if (upper == keysym && lower != upper) return Location{kc, true};
      }
    }
    return std::nullopt;
  }

  std::optional<unsigned> find_unshifted(KeySym keysym) const {
    const auto location = find(keysym);
    if (!location || location->shifted) return std::nullopt;
    return location->keycode;
  }

  std::vector<unsigned> spare_keycodes() const {
    std::vector<unsigned> spare;
    for (unsigned kc = static_cast<unsigned>(min_); kc <= static_cast<unsigned>(max_); ++kc) {
      bool empty = true;
      for (int level = 0; level < per_ && empty; ++level) empty = at(kc, level) == NoSymbol;
      if (empty) spare.push_back(kc);
    }
    return spare;
  }

  // Binds both levels of `keycode` to `keysym` (NoSymbol empties it) and updates the copy.
  void bind(unsigned keycode, KeySym keysym) {
    KeySym pair[2] = {keysym, keysym};
    XChangeKeyboardMapping(display_, static_cast<int>(keycode), 2, pair, 1);
    for (int level = 0; level < per_; ++level) {
      syms_[(keycode - static_cast<unsigned>(min_)) * static_cast<unsigned>(per_) +
            static_cast<unsigned>(level)] = level < 2 ? keysym : NoSymbol;
    }
  }

 private:
  Display* display_;
  int min_ = 8;
  int max_ = 8;
  int per_ = 1;
  std::vector<KeySym> syms_;
};

// One stroke of typed text: a key, possibly with Shift.
struct Stroke {
  KeySym keysym;
  std::optional<KeyboardMap::Location> location;  // none: needs a binding
};

class XTestDevice final : public InputDevice {
 public:
  explicit XTestDevice(std::unique_ptr<X11Connection> x)
      : x_(std::move(x)), display_(x_->display()), map_(display_) {}

  ~XTestDevice() override {
    for (auto it = held_keys_.rbegin(); it != held_keys_.rend(); ++it) {
      XTestFakeKeyEvent(display_, it->second, False, CurrentTime);
    }
    for (auto it = held_buttons_.rbegin(); it != held_buttons_.rend(); ++it) {
      XTestFakeButtonEvent(display_, *it, False, CurrentTime);
    }
    XSync(display_, False);
    if (owned_.empty()) return;
    wait_for_settle();
    drain_events();
    for (const auto& [keysym, keycode] : owned_) {
      if (map_.at(keycode, 0) == keysym) map_.bind(keycode, NoSymbol);
    }
    XSync(display_, False);
  }

  XTestDevice(const XTestDevice&) = delete;
  XTestDevice& operator=(const XTestDevice&) = delete;

  Status bind_function_keys() {
    for (const KeySym keysym : kExtraFunctionKeys) {
      if (map_.find_unshifted(keysym)) continue;
      const std::vector<unsigned> spare = map_.spare_keycodes();
      if (spare.empty()) break;  // a later press of the key reports it
      map_.bind(spare.front(), keysym);
      owned_[keysym] = spare.front();
    }
    if (auto error = x_->sync_error()) return make_error(*error);
    return {};
  }

  Status key(const KeyCode& key, KeyDirection direction) override {
    drain_events();
    const KeySym keysym = keysym_for(key);
    TD_TRY_ASSIGN(const unsigned keycode, keycode_for(keysym, direction == KeyDirection::Release));
    if (direction != KeyDirection::Release) post_key(keysym, keycode, true);
    if (direction != KeyDirection::Press) post_key(keysym, keycode, false);
    if (is_owned(keycode)) last_bound_post_ = SteadyClock::now();
    return synced();
  }

  Status move_pointer(int dx, int dy) override {
    if (XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime) == 0) {
      return make_error("the XTEST extension refused the pointer motion");
    }
    return synced();
  }

  Status click(MouseButton button) override {
    const unsigned number = button == MouseButton::Left ? 1 : button == MouseButton::Middle ? 2 : 3;
    return press_and_release(number, 1);
  }

  Status scroll_lines(int lines) override {
    if (lines == 0) return {};
    const unsigned long count =
        lines < 0 ? -static_cast<unsigned long>(lines) : static_cast<unsigned long>(lines);
    return press_and_release(lines < 0 ? 4 : 5, count);
  }

  Status type_text(std::string_view utf8) override {
    drain_events();
    std::vector<Stroke> strokes;
    for (const char32_t c : decode_utf8(utf8)) {
      const KeySym keysym = c == U'\n' || c == U'\r' ? XK_Return
                            : c == U'\t'             ? XK_Tab
                                                     : keysym_for_character(c);
      strokes.push_back({keysym, map_.find(keysym)});
    }
    const auto shift = map_.find_unshifted(XK_Shift_L);
    std::vector<unsigned> spare = map_.spare_keycodes();
    std::vector<std::pair<unsigned, KeySym>> bound;  // spare key code → its binding in this burst
    std::optional<SteadyClock::time_point> last_post;
    std::size_t next = 0;
    while (next < strokes.size()) {
      const std::size_t end = burst_end(strokes, next, spare.size());
      if (end == next)
        return make_error("no free key code to type " + keysym_text(strokes[next].keysym));
      if (last_post && !bound.empty()) std::this_thread::sleep_until(*last_post + kBindingSettle);
      bind_burst(strokes, next, end, spare, bound);
      for (std::size_t i = next; i < end; ++i) type_stroke(strokes[i], bound, shift);
      if (auto error = x_->sync_error()) return make_error(*error);
      last_post = SteadyClock::now();
      next = end;
    }
    if (bound.empty()) return {};
    std::this_thread::sleep_until(*last_post + kBindingSettle);
    for (const auto& [keycode, keysym] : bound) map_.bind(keycode, NoSymbol);
    if (auto error = x_->sync_error()) return make_error(*error);
    return {};
  }

 private:
  // The key code for a key: its own unshifted key, or a spare code bound for the device's life.
  // A release of a held key uses the code it was pressed with.
  Result<unsigned> keycode_for(KeySym keysym, bool release) {
    if (release) {
      for (const auto& [held_sym, held_code] : held_keys_) {
        if (held_sym == keysym) return held_code;
      }
    }
    if (const auto it = owned_.find(keysym);
        it != owned_.end() && map_.at(it->second, 0) == keysym) {
      return it->second;
    }
    if (const auto keycode = map_.find_unshifted(keysym)) return *keycode;
    const std::vector<unsigned> spare = map_.spare_keycodes();
    if (spare.empty()) {
      return make_error("no key code for " + keysym_text(keysym) +
                        " and no spare key code to bind it");
    }
    // A client may still be reading the keys posted through the last new binding: changing
    // the map again at once can make it read them through the newer map.
    wait_for_settle();
    map_.bind(spare.front(), keysym);
    owned_[keysym] = spare.front();
    return spare.front();
  }

  void post_key(KeySym keysym, unsigned keycode, bool press) {
    XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
    if (press) {
      held_keys_.emplace_back(keysym, keycode);
      return;
    }
    const auto it = std::find_if(held_keys_.rbegin(), held_keys_.rend(),
                                 [&](const auto& held) { return held.second == keycode; });
    if (it != held_keys_.rend()) held_keys_.erase(std::next(it).base());
  }

  Status press_and_release(unsigned button, unsigned long count) {
    for (unsigned long i = 0; i < count; ++i) {
      held_buttons_.push_back(button);
      if (XTestFakeButtonEvent(display_, button, True, CurrentTime) == 0 ||
          XTestFakeButtonEvent(display_, button, False, CurrentTime) == 0) {
        return make_error("the XTEST extension refused the button event");
      }
      held_buttons_.pop_back();
    }
    return synced();
  }

  Status synced() {
    if (auto error = x_->sync_error()) return make_error(*error);
    return {};
  }

  bool is_owned(unsigned keycode) const {
    return std::any_of(owned_.begin(), owned_.end(),
                       [&](const auto& entry) { return entry.second == keycode; });
  }

  // The server tells every client when the keyboard map changes; refresh the copy then.
  void drain_events() {
    bool changed = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MappingNotify) changed = true;
    }
    if (changed) map_.refresh();
  }

  void wait_for_settle() const {
    if (last_bound_post_) std::this_thread::sleep_until(*last_bound_post_ + kBindingSettle);
  }

  // The end of the burst starting at `begin`: as many strokes as fit while the distinct
  // characters that need a binding do not outnumber the spare key codes.
  static std::size_t burst_end(const std::vector<Stroke>& strokes, std::size_t begin,
                               std::size_t spare) {
    std::vector<KeySym> distinct;
    std::size_t i = begin;
    for (; i < strokes.size(); ++i) {
      if (strokes[i].location) continue;
      if (std::find(distinct.begin(), distinct.end(), strokes[i].keysym) != distinct.end())
        continue;
      if (distinct.size() == spare) break;
      distinct.push_back(strokes[i].keysym);
    }
    return i;
  }

  void bind_burst(const std::vector<Stroke>& strokes, std::size_t begin, std::size_t end,
                  const std::vector<unsigned>& spare,
                  std::vector<std::pair<unsigned, KeySym>>& bound) {
    std::vector<std::pair<unsigned, KeySym>> burst;
    for (std::size_t i = begin; i < end; ++i) {
      if (strokes[i].location) continue;
      const KeySym keysym = strokes[i].keysym;
      const bool seen = std::any_of(burst.begin(), burst.end(),
                                    [&](const auto& b) { return b.second == keysym; });
      if (!seen) burst.emplace_back(spare[burst.size()], keysym);
    }
    for (const auto& [keycode, keysym] : burst) map_.bind(keycode, keysym);
    for (const auto& entry : bound) {
      const bool reused = std::any_of(burst.begin(), burst.end(),
                                      [&](const auto& b) { return b.first == entry.first; });
      if (!reused) burst.push_back(entry);  // still bound from an earlier burst
    }
    bound = std::move(burst);
  }

  void type_stroke(const Stroke& stroke, const std::vector<std::pair<unsigned, KeySym>>& bound,
                   const std::optional<unsigned>& shift) {
    unsigned keycode = 0;
    bool shifted = false;
    if (stroke.location) {
      keycode = stroke.location->keycode;
      shifted = stroke.location->shifted && shift.has_value();
    } else {
      for (const auto& [code, keysym] : bound) {
        if (keysym == stroke.keysym) keycode = code;
      }
    }
    if (shifted) XTestFakeKeyEvent(display_, *shift, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display_, *shift, False, CurrentTime);
  }

  std::unique_ptr<X11Connection> x_;
  Display* display_;
  KeyboardMap map_;
  std::map<KeySym, unsigned> owned_;                    // bindings kept until the device drops
  std::vector<std::pair<KeySym, unsigned>> held_keys_;  // pressed and not yet released
  std::vector<unsigned> held_buttons_;
  std::optional<SteadyClock::time_point> last_bound_post_;
};

}  // namespace

Result<std::unique_ptr<InputDevice>> open_xtest_input() {
  TD_TRY_ASSIGN(std::unique_ptr<X11Connection> connection, X11Connection::open());
  Display* display = connection->display();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
    return make_error("the X server at " + connection->name() + " has no XTEST extension");
  }
  XTestGrabControl(display, True);  // keep posting while another client grabs the server
  auto device = std::make_unique<XTestDevice>(std::move(connection));
  TD_TRY(device->bind_function_keys());
  return std::unique_ptr<InputDevice>(std::move(device));
}

}  // namespace thumbdeck
