/*
 * Records X input arriving at a full-screen window on its own connection, so tests can check what
 * a device posted. The constructor creates, maps and focuses the window, warps the pointer to
 * (400, 300) and drains the set-up events before starting a thread. run() then polls the
 * connection and appends key, button and motion events, stamped with the steady clock, to events_
 * under mutex_, signalling changed_ after each one. Readers copy or wait on events_ under the same
 * mutex: settle() waits for a quiet spell, and typed_text() and key_trace() are views built from a
 * copy.
 */
#include "x11_listener.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>

namespace thumbdeck::testing {
namespace {

// Maps a keysym to the character it types, or to 0 when it types none. Latin-1 keysyms equal their
// code points, and Unicode keysyms hold the code point under the 0x01000000 prefix, so 0x010065E5
// gives U+65E5.
char32_t character_of(unsigned long keysym) {
  if (keysym == XK_Return) return U'\n';
  if (keysym == XK_Tab) return U'\t';
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
    return static_cast<char32_t>(keysym);
  }
  if ((keysym & 0xff000000UL) == 0x01000000UL) return static_cast<char32_t>(keysym & 0xffffff);
  return 0;
}

}  // namespace

// Decodes UTF-8 by reading the sequence length from the lead byte and appending six bits per
// continuation byte: for é, 0xC3 0xA9, n is 2, 0xC3 & 0x1F is 0x03, and (0x03 << 6) | 0x29 is
// 0xE9.
std::u32string utf32(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // 0x7f >> n keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t c = n == 1 ? lead : lead & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    out.push_back(c);
    i += n;
  }
  return out;
}

X11Listener::X11Listener(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  // On failure no window or thread exists; the destructor checks the same null before touching
  // anything.
  if (display_ == nullptr) return;
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // no window manager involved: it stays where it is put
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                          PointerMotionMask | StructureNotifyMask;
  window_ =
      XCreateWindow(display_, RootWindow(display_, screen), 0, 0,
                    static_cast<unsigned>(DisplayWidth(display_, screen)),
                    static_cast<unsigned>(DisplayHeight(display_, screen)), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, window_);
  XEvent event;
  // Waits until the window is mapped, because X refuses to give focus to a window that is not
  // viewable.
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XWarpPointer(display_, None, window_, 0, 0, 0, 0, 400, 300);
  XSync(display_, False);
  while (XPending(display_) > 0) XNextEvent(display_, &event);  // the warp's own motion
  last_event_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { run(); });
}

// stopping_ is set under the mutex and the thread joined first, so the window and connection are
// destroyed only after run() stops using them.
X11Listener::~X11Listener() {
  if (display_ == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  thread_.join();
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void X11Listener::run() {
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // XPending comes before poll because Xlib may already hold events read from the socket, which
    // poll would not report; the 5 ms timeout also bounds how long a stop request waits.
    if (XPending(display_) == 0) {
      poll(&fd, 1, 5);
      continue;
    }
    XEvent event;
    XNextEvent(display_, &event);
    XInputEvent recorded;
    recorded.at = std::chrono::steady_clock::now();
    switch (event.type) {
      case MappingNotify:
        // Keeps Xlib's cached keymap current as devices bind keys, so later lookups name the new
        // bindings; the notification itself is not recorded.
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      case KeyPress:
      case KeyRelease: {
        recorded.kind =
            event.type == KeyPress ? XInputEvent::Kind::KeyDown : XInputEvent::Kind::KeyUp;
        // Index 0 gives the unshifted keysym, ignoring modifiers, and key_trace uses it;
        // typed_keysym below applies the event's state.
        recorded.keysym = XLookupKeysym(&event.xkey, 0);
        KeySym typed = NoSymbol;
        char buffer[32];
        XLookupString(&event.xkey, buffer, sizeof buffer, &typed, nullptr);
        recorded.typed_keysym = typed;
        recorded.state = event.xkey.state;
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        recorded.kind =
            event.type == ButtonPress ? XInputEvent::Kind::ButtonDown : XInputEvent::Kind::ButtonUp;
        recorded.button = event.xbutton.button;
        recorded.state = event.xbutton.state;
        recorded.x = event.xbutton.x_root;
        recorded.y = event.xbutton.y_root;
        break;
      case MotionNotify:
        recorded.kind = XInputEvent::Kind::Motion;
        recorded.state = event.xmotion.state;
        recorded.x = event.xmotion.x_root;
        recorded.y = event.xmotion.y_root;
        break;
      default:
        continue;
    }
    {
      std::lock_guard lock(mutex_);
      events_.push_back(recorded);
      // The newest event's time is what settle measures its quiet spell from.
      last_event_ = recorded.at;
    }
    changed_.notify_all();
  }
}

std::vector<XInputEvent> X11Listener::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void X11Listener::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

bool X11Listener::wait_for(const std::function<bool(const std::vector<XInputEvent>&)>& done,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate runs under the lock on every notification; the call returns false if the timeout
  // passes first.
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

void X11Listener::settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  std::unique_lock lock(mutex_);
  while (std::chrono::steady_clock::now() < deadline) {
    // Quiet is measured from the later of the last event and the call, so each call waits at least
    // quiet even if the last event is old; every wake recomputes, and the call gives up without
    // error at the deadline.
    const auto since = std::chrono::steady_clock::now() - std::max(last_event_, start);
    if (since >= quiet) return;
    changed_.wait_for(lock, quiet - since);
  }
}

std::u32string X11Listener::typed_text() const {
  std::u32string text;
  for (const XInputEvent& e : events()) {
    if (e.kind != XInputEvent::Kind::KeyDown) continue;
    // Only key-downs count, and keys that type nothing, such as modifiers, are dropped because
    // character_of gives 0.
    if (const char32_t c = character_of(e.typed_keysym)) text.push_back(c);
  }
  return text;
}

std::vector<std::string> X11Listener::key_trace() const {
  std::vector<std::string> trace;
  for (const XInputEvent& e : events()) {
    if (e.kind != XInputEvent::Kind::KeyDown && e.kind != XInputEvent::Kind::KeyUp) continue;
    // Keysyms without a name print as "?" instead of passing a null pointer to std::string.
    const char* name = XKeysymToString(e.keysym);
    trace.push_back((e.kind == XInputEvent::Kind::KeyDown ? "+" : "-") +
                    std::string(name ? name : "?"));
  }
  return trace;
}

}  // namespace thumbdeck::testing
