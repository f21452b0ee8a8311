// The X server's keymap through xkbcommon-x11 over its own short XCB connection.
// Implements: the core keyboard's current keymap, as the server would interpret keys arriving
// from a kernel device (setxkbmap and desktop layout switches change it, and a later read sees
// the change).
// Lacks: keeping a connection and listening for XkbNewKeyboardNotify (the caller reads again
// when the layout may have changed).
#include "platform/linux/x11_keymap.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <memory>

namespace thumbdeck {
namespace {

struct XcbDisconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct XkbContextUnref {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};

}  // namespace

Result<XkbLayout> x11_server_layout(const std::string& display) {
  std::unique_ptr<xcb_connection_t, XcbDisconnect> connection(
      xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) {
    return make_error("the X server cannot be reached");
  }
  if (xkb_x11_setup_xkb_extension(
          connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
    return make_error("the X server has no XKB extension");
  }
  const int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
  if (device < 0) return make_error("the X server has no core keyboard");
  std::unique_ptr<xkb_context, XkbContextUnref> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!context) return make_error("xkbcommon could not create a context");
  XkbKeymapPtr keymap(xkb_x11_keymap_new_from_device(context.get(), connection.get(), device,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return make_error("the X server's keymap could not be read");
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return make_error("the X server's keymap could not be read");
  std::string copy(text);
  free(text);  // NOLINT: xkbcommon hands out malloc'd text
  return XkbLayout::from_text(copy);
}

}  // namespace thumbdeck
