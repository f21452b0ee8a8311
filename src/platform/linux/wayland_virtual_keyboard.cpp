// Input synthesis on wlroots compositors (sway, Hyprland, river, labwc, niri) through the
// virtual-keyboard protocol, zwp_virtual_keyboard_v1.
// Implements: key press/release/click for the named keys, the four modifiers (Option is Alt,
// Command is Super) and any character; exact Unicode typing of any text. The keymap uploaded
// to the compositor is the user's layout (the keymap the compositor hands its clients, else
// xkbcommon's default layout) with F13-F18 and every character a text needs that the layout
// lacks bound to spare key codes of the uploaded keymap, so the user's own keyboard is never
// touched. Modifier state is sent with every change, as the protocol asks of its clients.
// Characters on a shifted or AltGr level are typed with that level's modifiers.
// Lacks: the pointer (moves, clicks and scrolling answer an error: the protocol has no
// pointer); following a layout change made after the connection opened; layout groups other
// than the first.
#include "platform/linux/wayland_virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "platform/linux/wayland_client.h"
#include "platform/linux/wayland_keymap.h"
#include "platform/linux/xkb_layout.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace thumbdeck {
namespace {

constexpr std::uint32_t kPressed = WL_KEYBOARD_KEY_STATE_PRESSED;
constexpr std::uint32_t kReleased = WL_KEYBOARD_KEY_STATE_RELEASED;
constexpr xkb_keycode_t kEvdevOffset = 8;

const std::vector<xkb_keysym_t> kExtraFunctionKeys = {XKB_KEY_F13, XKB_KEY_F14, XKB_KEY_F15,
                                                      XKB_KEY_F16, XKB_KEY_F17, XKB_KEY_F18};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint32_t now_ms() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class VirtualKeyboard final : public InputDevice {
 public:
  VirtualKeyboard(std::unique_ptr<WaylandClient> client, wl_seat* seat,
                  zwp_virtual_keyboard_manager_v1* manager, zwp_virtual_keyboard_v1* keyboard,
                  XkbLayout user)
      : client_(std::move(client)),
        seat_(seat),
        manager_(manager),
        keyboard_(keyboard),
        user_(std::move(user)) {}

  ~VirtualKeyboard() override {
    if (!client_->failed()) {
      for (auto it = held_.rbegin(); it != held_.rend(); ++it) send_key(*it, false);
      (void)client_->flush();
    }
    zwp_virtual_keyboard_v1_destroy(keyboard_);
    // The manager has no destructor request in version 1; forgetting the proxy is enough.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
    if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
      wl_seat_release(seat_);
    } else {
      wl_seat_destroy(seat_);
    }
    if (!client_->failed()) (void)client_->roundtrip();
  }

  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // Uploads the user's layout with F13-F18 where it lacks them, and waits for the compositor
  // to accept the keyboard.
  Status upload_initial() {
    TD_TRY(upload(missing_from_user(kExtraFunctionKeys)));
    return client_->roundtrip();
  }

  Status key(const KeyCode& key, KeyDirection direction) override {
    if (client_->failed()) return make_error(client_->failure());
    const xkb_keysym_t keysym = keysym_for_key(key);
    TD_TRY_ASSIGN(const xkb_keycode_t keycode,
                  keycode_for(keysym, direction == KeyDirection::Release));
    if (direction != KeyDirection::Release) send_key(keycode, true);
    if (direction != KeyDirection::Press) send_key(keycode, false);
    return client_->roundtrip();
  }

  Status move_pointer(int, int) override { return no_pointer(); }
  Status click(MouseButton) override { return no_pointer(); }
  Status scroll_lines(int lines) override { return lines == 0 ? Status{} : no_pointer(); }

  Status type_text(std::string_view utf8) override {
    if (client_->failed()) return make_error(client_->failure());
    std::vector<xkb_keysym_t> keysyms;
    for (const char32_t c : decode_utf8(utf8)) keysyms.push_back(keysym_for_text_character(c));
    std::size_t next = 0;
    while (next < keysyms.size()) {
      const std::size_t end = burst_end(keysyms, next);
      if (end == next) return make_error("no spare key code to type " + keysym_name(keysyms[next]));
      TD_TRY(make_typable(keysyms, next, end));
      for (std::size_t i = next; i < end; ++i) type_keysym(keysyms[i]);
      TD_TRY(client_->flush());
      next = end;
    }
    return client_->roundtrip();
  }

  bool connection_lost() const override { return client_->failed(); }

 private:
  static Status no_pointer() {
    return make_error("the Wayland virtual keyboard cannot post pointer events");
  }

  std::vector<xkb_keysym_t> missing_from_user(const std::vector<xkb_keysym_t>& keysyms) const {
    std::vector<xkb_keysym_t> missing;
    for (const xkb_keysym_t keysym : keysyms) {
      if (!user_.locate(keysym) &&
          std::find(missing.begin(), missing.end(), keysym) == missing.end())
        missing.push_back(keysym);
    }
    return missing;
  }

  // The uploaded keymap's key for `keysym` on its first level, binding it to a spare key code
  // when the keymap has none. A release uses the key the press used.
  Result<xkb_keycode_t> keycode_for(xkb_keysym_t keysym, bool release) {
    if (release) {
      for (const auto& [held_code, held_sym] : held_syms_) {
        if (held_sym == keysym) return held_code;
      }
    }
    if (auto location = active_->locate(keysym); location && location->mods == 0)
      return location->keycode;
    std::vector<xkb_keysym_t> extras = extras_;
    extras.push_back(keysym);
    TD_TRY(upload(extras));
    const auto location = active_->locate(keysym);
    if (!location) return make_error("no key code for " + keysym_name(keysym));
    return location->keycode;
  }

  // The end of the burst starting at `begin`: as many keysyms as fit while those the user's
  // layout lacks still fit on the spare key codes beside the function keys.
  std::size_t burst_end(const std::vector<xkb_keysym_t>& keysyms, std::size_t begin) const {
    const std::size_t room = user_.spare_keycodes().size();
    std::vector<xkb_keysym_t> extras = missing_from_user(kExtraFunctionKeys);
    std::size_t i = begin;
    for (; i < keysyms.size(); ++i) {
      if (user_.locate(keysyms[i]) ||
          std::find(extras.begin(), extras.end(), keysyms[i]) != extras.end())
        continue;
      if (extras.size() == room) break;
      extras.push_back(keysyms[i]);
    }
    return i;
  }

  // Uploads a keymap with the burst's missing keysyms unless the uploaded one types them all.
  Status make_typable(const std::vector<xkb_keysym_t>& keysyms, std::size_t begin,
                      std::size_t end) {
    bool all_there = true;
    for (std::size_t i = begin; i < end && all_there; ++i) {
      all_there = active_->locate(keysyms[i]).has_value();
    }
    if (all_there) return {};
    std::vector<xkb_keysym_t> extras = missing_from_user(kExtraFunctionKeys);
    for (const xkb_keysym_t keysym :
         missing_from_user({keysyms.begin() + static_cast<std::ptrdiff_t>(begin),
                            keysyms.begin() + static_cast<std::ptrdiff_t>(end)})) {
      if (std::find(extras.begin(), extras.end(), keysym) == extras.end()) extras.push_back(keysym);
    }
    return upload(extras);
  }

  Status upload(const std::vector<xkb_keysym_t>& extras) {
    TD_TRY_ASSIGN(const auto keymap, user_.with_extras(extras));
    auto compiled = XkbLayout::from_text(keymap.first);
    if (!compiled) return make_error("the keymap with extra keys " + compiled.error());
    const std::string& text = keymap.first;
    FileDescriptor fd(::memfd_create("thumbdeck-keymap", MFD_CLOEXEC));
    if (fd.get() < 0)
      return make_error(std::string("memfd_create failed: ") + std::strerror(errno));
    const std::size_t size = text.size() + 1;  // the compositor reads a NUL-terminated text
    if (::write(fd.get(), text.c_str(), size) != static_cast<ssize_t>(size))
      return make_error("could not write the keymap");
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd.get(),
                                   static_cast<std::uint32_t>(size));
    active_ = std::move(compiled).value();
    extras_ = extras;
    state_.reset(xkb_state_new(active_->keymap()));
    for (const xkb_keycode_t held : held_) xkb_state_update_key(state_.get(), held, XKB_KEY_DOWN);
    send_modifiers(0);
    return client_->flush();
  }

  void send_key(xkb_keycode_t keycode, bool press) {
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), keycode - kEvdevOffset,
                                press ? kPressed : kReleased);
    if (press) {
      held_.push_back(keycode);
      const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state_.get(), keycode);
      held_syms_.emplace_back(keycode, keysym);
    } else {
      if (const auto it = std::find(held_.rbegin(), held_.rend(), keycode); it != held_.rend())
        held_.erase(std::next(it).base());
      std::erase_if(held_syms_, [&](const auto& held) { return held.first == keycode; });
    }
    const auto changed =
        xkb_state_update_key(state_.get(), keycode, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (changed != 0) send_modifiers(0);
  }

  // The state's modifiers, plus `extra` depressed for one stroke.
  void send_modifiers(xkb_mod_mask_t extra) {
    zwp_virtual_keyboard_v1_modifiers(
        keyboard_, xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_DEPRESSED) | extra,
        xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state_.get(), XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
  }

  void type_keysym(xkb_keysym_t keysym) {
    const auto location = active_->locate(keysym);
    if (!location) return;  // make_typable bound every keysym of the burst
    if (location->mods != 0) send_modifiers(location->mods);
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), location->keycode - kEvdevOffset, kPressed);
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), location->keycode - kEvdevOffset, kReleased);
    if (location->mods != 0) send_modifiers(0);
  }

  std::unique_ptr<WaylandClient> client_;
  wl_seat* seat_;
  zwp_virtual_keyboard_manager_v1* manager_;
  zwp_virtual_keyboard_v1* keyboard_;
  XkbLayout user_;
  std::optional<XkbLayout> active_;   // the uploaded keymap
  std::vector<xkb_keysym_t> extras_;  // the uploaded keymap's extra keysyms
  XkbStatePtr state_;
  std::vector<xkb_keycode_t> held_;  // pressed and not yet released
  std::vector<std::pair<xkb_keycode_t, xkb_keysym_t>> held_syms_;
};

}  // namespace

bool wayland_offers_virtual_keyboard() {
  auto client = WaylandClient::connect();
  return client && (*client)->find(zwp_virtual_keyboard_manager_v1_interface.name).has_value();
}

Result<std::unique_ptr<InputDevice>> open_wayland_virtual_keyboard() {
  TD_TRY_ASSIGN(std::unique_ptr<WaylandClient> client, WaylandClient::connect());
  if (!client->find(zwp_virtual_keyboard_manager_v1_interface.name)) {
    return make_error("the Wayland compositor at " + client->socket() +
                      " offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
  }
  auto* seat = static_cast<wl_seat*>(client->bind(&wl_seat_interface, 5));
  if (seat == nullptr) return make_error("the Wayland compositor has no seat");
  auto layout = wayland_seat_layout(*client);
  if (!layout) {
    wl_seat_destroy(seat);
    return make_error(layout.error());
  }
  auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
      client->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  auto device = std::make_unique<VirtualKeyboard>(std::move(client), seat, manager, keyboard,
                                                  std::move(layout).value());
  TD_TRY(device->upload_initial());
  return std::unique_ptr<InputDevice>(std::move(device));
}

}  // namespace thumbdeck
