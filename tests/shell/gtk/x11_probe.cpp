/*
 * Inspects the top-level windows of an X display through one connection, opened in the constructor
 * and reached through display(). The anonymous helpers wrap single Xlib reads and free whatever
 * Xlib hands back. find_viewable scans only the direct children of the root, while client_state
 * walks the whole tree depth-first, because a window manager reparents its clients into frames.
 * request_close sends a WM_PROTOCOLS message, and shows_content_brighter_than samples pixels from
 * a screen grab. Every method dereferences connection_, so callers check ok() first.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "platform/linux/x11_display.h"

namespace thumbdeck::testing {
namespace {

std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  // A window with no WM_NAME reads as "", so it never matches a non-empty title.
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return "";
  std::string result(name);
  XFree(name);
  return result;
}

// The first window titled `title` in the tree under `window`, itself included.
std::optional<Window> find_titled(Display* display, Window window, const std::string& title) {
  if (window_name(display, window) == title) return window;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A failed query, for example a window destroyed since it was listed, gives nothing for this
  // subtree only; the loop in the caller goes on with the siblings.
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  // Pre-order and stopping at the first match: a titled window is returned before any of its
  // descendants that carry the same title.
  for (unsigned int i = 0; i < count && !found; ++i) {
    found = find_titled(display, children[i], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The 32-bit items of a window property of any type; empty when it is not set.
std::vector<unsigned long> property_items(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name, False);
  std::vector<unsigned long> items;
  // Asks for at most 64 32-bit units from offset 0 and ignores `remaining`, so longer properties
  // are cut short; data in format 8 or 16 yields an empty list.
  if (XGetWindowProperty(display, window, property, 0, 64, False, AnyPropertyType, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib returns format-32 property data as an array of long, one element per item, whatever the
    // platform's long size.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

// Through the program's own connection type: a window listed a moment ago may be gone when it
// is asked about (the program under test maps and destroys short-lived windows while it starts),
// and its error handler makes that BadWindow a failed reply, where Xlib's default handler would
// end the test process.
X11Probe::X11Probe(const std::string& display) {
  auto connection = X11Connection::open(display);
  // When the display cannot be opened, connection_ stays null and ok() reports false.
  if (connection) connection_ = std::move(connection).value();
}

X11Probe::~X11Probe() = default;

Display* X11Probe::display() const { return connection_->display(); }

std::optional<TopLevelWindow> X11Probe::find_viewable(const std::string& title) {
  Display* display = this->display();
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Xlib lists the root's children in stacking order, bottom first, so the first match is the
  // lowest viewable window with that title.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<TopLevelWindow> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A child may vanish between the listing and this call; the failed reply skips it.
    if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
    if (attributes.map_state != IsViewable) continue;
    if (window_name(display, children[i]) != title) continue;
    // The minimum sizes stay 0 unless the hints carry PMinSize.
    TopLevelWindow window{children[i], title, attributes.width, attributes.height, 0, 0};
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(display, children[i], &hints, &supplied) != 0 &&
        (hints.flags & PMinSize) != 0) {
      window.min_width = hints.min_width;
      window.min_height = hints.min_height;
    }
    found = window;
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool X11Probe::request_close(unsigned long window) {
  Display* display = this->display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // This is the same message a window manager sends for a close button; it only works if the
  // client lists WM_DELETE_WINDOW in its WM_PROTOCOLS.
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the window's owner with an empty event mask. A true result means only that the event
  // was sent, not that the window has closed.
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  // The flush pushes the event out now rather than leaving it in Xlib's buffer.
  XFlush(display);
  return sent != 0;
}

bool X11Probe::has_window_manager() {
  Display* display = this->display();
  // An EWMH window manager puts this property on the root; without one the property is absent and
  // the list is empty.
  return !property_items(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").empty();
}

std::optional<ClientState> X11Probe::client_state(const std::string& title) {
  Display* display = this->display();
  const std::optional<Window> window = find_titled(display, DefaultRootWindow(display), title);
  if (!window) return std::nullopt;
  ClientState state;
  const std::vector<unsigned long> wm_state = property_items(display, *window, "WM_STATE");
  if (!wm_state.empty()) {
    // A missing property or an unknown value leaves wm_state at None.
    switch (wm_state[0]) {
      case WithdrawnState:
        state.wm_state = ClientState::WmState::Withdrawn;
        break;
      case NormalState:
        state.wm_state = ClientState::WmState::Normal;
        break;
      case IconicState:
        state.wm_state = ClientState::WmState::Iconic;
        break;
      default:
        break;
    }
  }
  const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  for (const unsigned long atom : property_items(display, *window, "_NET_WM_STATE")) {
    if (atom == hidden) state.hidden = true;
  }
  XWindowAttributes attributes{};
  state.viewable = XGetWindowAttributes(display, *window, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
  return state;
}

bool X11Probe::shows_content_brighter_than(const TopLevelWindow& window, unsigned level) {
  // The grab covers the whole window; it is null when the window is not viewable or lies off
  // screen.
  XImage* image = XGetImage(display(), window.id, 0, 0, static_cast<unsigned>(window.width),
                            static_cast<unsigned>(window.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool painted = false;
  // Every second row and column is sampled, a quarter of the pixels, so a one-pixel line on odd
  // coordinates can be missed.
  for (int y = 0; y < window.height && !painted; y += 2) {
    for (int x = 0; x < window.width && !painted; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      // Reads red, green and blue from bits 16-23, 8-15 and 0-7. For pixel 0x203040 and level
      // 0x30, blue 0x40 is above the level, so the window counts as painted.
      painted =
          ((pixel >> 16) & 0xff) > level || ((pixel >> 8) & 0xff) > level || (pixel & 0xff) > level;
    }
  }
  XDestroyImage(image);
  return painted;
}

}  // namespace thumbdeck::testing
