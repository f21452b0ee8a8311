#include "platform/linux/wayland_keymap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace thumbdeck {
namespace {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

 private:
  int fd_;
};

// What a seat tells about its keyboard.
struct SeatKeymap {
  std::uint32_t capabilities = 0;
  std::optional<std::string> text;

  static void on_capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    static_cast<SeatKeymap*>(data)->capabilities = capabilities;
  }
  static void on_name(void*, wl_seat*, const char*) {}

  static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd,
                        std::uint32_t size) {
    OwnedFd owned(fd);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return;
    const char* begin = static_cast<const char*>(mapped);
    static_cast<SeatKeymap*>(data)->text = std::string(begin, ::strnlen(begin, size));
    ::munmap(mapped, size);
  }
  static void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
  static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
  static void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) {}
  static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                           std::uint32_t, std::uint32_t) {}
  static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
};

// Reads the seat's capabilities and, when it has a keyboard, the keymap it hands out.
Status read_seat_keymap(WaylandClient& client, wl_seat* seat, SeatKeymap& keymap) {
  static const wl_seat_listener kSeatListener = {&SeatKeymap::on_capabilities,
                                                 &SeatKeymap::on_name};
  wl_seat_add_listener(seat, &kSeatListener, &keymap);
  TD_TRY(client.roundtrip());
  if ((keymap.capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0) return {};
  static const wl_keyboard_listener kKeyboardListener = {
      &SeatKeymap::on_keymap, &SeatKeymap::on_enter,     &SeatKeymap::on_leave,
      &SeatKeymap::on_key,    &SeatKeymap::on_modifiers, &SeatKeymap::on_repeat_info};
  wl_keyboard* keyboard = wl_seat_get_keyboard(seat);
  wl_keyboard_add_listener(keyboard, &kKeyboardListener, &keymap);
  Status answered = client.roundtrip();
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
  return answered;
}

}  // namespace

Result<XkbLayout> wayland_seat_layout(WaylandClient& client) {
  auto* seat = static_cast<wl_seat*>(client.bind(&wl_seat_interface, 5));
  if (seat == nullptr) return XkbLayout::from_names("", "");
  SeatKeymap keymap;
  const Status answered = read_seat_keymap(client, seat, keymap);
  // Let go of the seat before `keymap` goes: its listener points there.
  if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(seat);
  } else {
    wl_seat_destroy(seat);
  }
  TD_TRY(answered);
  if (keymap.text) {
    if (auto layout = XkbLayout::from_text(*keymap.text)) return layout;
  }
  return XkbLayout::from_names("", "");
}

Result<XkbLayout> wayland_user_layout() {
  TD_TRY_ASSIGN(const std::unique_ptr<WaylandClient> client, WaylandClient::connect());
  return wayland_seat_layout(*client);
}

}  // namespace thumbdeck
