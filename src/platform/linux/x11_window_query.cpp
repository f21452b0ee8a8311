// Window context on X11.
// Implements: the frontmost application from the window manager's _NET_ACTIVE_WINDOW, or,
// when no window manager sets it (or it names a window that is gone), from the input focus
// walked up to the first window with WM_CLASS. The application name is WM_CLASS's class part:
// X has no localized application name, and the class ("Firefox", "Code", "kitty") is the
// nearest equivalent, the name desktop files and task bars match on. The title is
// _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1 STRING, UTF8_STRING or COMPOUND_TEXT).
// Lacks: process ids (not needed: the active window is the application's front window).
//
// One connection is kept for the life of the process rather than one per call: opening a
// display costs 0.3-0.9 ms here, several times a whole query (three property reads). The
// connection carries no window state; every call asks the server afresh. A stale or foreign
// window id only yields a protocol error, which X11Connection turns into a value.
#include "platform/linux/x11_window_query.h"

#include <string>
#include <vector>

#include "platform/linux/x11_display.h"

// Xlib last: it defines macros (Status, None, True) that would rename the program's own types.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace thumbdeck {
namespace {

// Walks at most this far up the window tree from the focus window.
constexpr int kMaxTreeDepth = 64;
// Longest property read, in 32-bit units (titles and class names are far shorter).
constexpr long kMaxPropertyLength = 16384;

struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8 data
  std::vector<unsigned long> items;  // format 32 data (Xlib widens them to long)
};

std::optional<Property> read_property(Display* display, Window window, Atom name, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, name, 0, kMaxPropertyLength, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  if (status != Success) return std::nullopt;
  Property property;
  property.type = actual_type;
  property.format = actual_format;
  if (data != nullptr) {
    if (actual_format == 8) property.bytes.assign(data, data + count);
    if (actual_format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      property.items.assign(longs, longs + count);
    }
    XFree(data);
  }
  if (actual_type == None) return std::nullopt;  // no such property
  return property;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (const unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xc0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return out;
}

std::optional<Window> active_window(Display* display, Atom active_atom) {
  const auto property = read_property(display, DefaultRootWindow(display), active_atom, XA_WINDOW);
  if (!property || property->format != 32 || property->items.empty() ||
      property->items[0] == None) {
    return std::nullopt;
  }
  return static_cast<Window>(property->items[0]);
}

// The class part of WM_CLASS ("instance\0class\0"); an empty optional inside when the window
// has WM_CLASS without a class.
std::optional<std::optional<std::string>> class_name(Display* display, Window window) {
  const auto property = read_property(display, window, XA_WM_CLASS, AnyPropertyType);
  if (!property || property->format != 8) return std::nullopt;
  const std::string text(property->bytes.begin(), property->bytes.end());
  const std::size_t split = text.find('\0');
  if (split == std::string::npos) return std::optional<std::string>{};
  std::string klass = text.substr(split + 1);
  if (const std::size_t end = klass.find('\0'); end != std::string::npos) klass.resize(end);
  if (klass.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(klass)};
}

std::optional<Window> parent_of(Display* display, Window window) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  if (children != nullptr) XFree(children);
  if (parent == None || parent == root) return std::nullopt;
  return parent;
}

struct Atoms {
  Atom active_window = None;
  Atom net_wm_name = None;
  Atom utf8_string = None;
  Atom compound_text = None;
};

std::string title_of(Display* display, const Atoms& atoms, Window window) {
  if (const auto name = read_property(display, window, atoms.net_wm_name, atoms.utf8_string)) {
    if (name->format == 8 && !name->bytes.empty()) return {name->bytes.begin(), name->bytes.end()};
  }
  const auto name = read_property(display, window, XA_WM_NAME, AnyPropertyType);
  if (!name || name->format != 8 || name->bytes.empty()) return {};
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes);
  if (name->type == atoms.utf8_string) return {name->bytes.begin(), name->bytes.end()};
  if (name->type != atoms.compound_text) return {};
  std::vector<unsigned char> bytes = name->bytes;
  XTextProperty text{bytes.data(), name->type, 8, bytes.size()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) == Success && count > 0)
    title = list[0];
  if (list != nullptr) XFreeStringList(list);
  return title;
}

}  // namespace

struct X11WindowQuery::Connection {
  std::unique_ptr<X11Connection> x;
  Atoms atoms;
};

X11WindowQuery::X11WindowQuery() = default;
X11WindowQuery::~X11WindowQuery() = default;

std::optional<FrontmostApp> X11WindowQuery::frontmost() {
  std::lock_guard lock(mutex_);
  if (!connection_) {
    auto opened = X11Connection::open();
    if (!opened) return std::nullopt;
    auto connection = std::make_unique<Connection>();
    connection->x = std::move(opened).value();
    const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT"};
    Atom atoms[4] = {};
    XInternAtoms(connection->x->display(), const_cast<char**>(names), 4, False, atoms);
    connection->atoms = {atoms[0], atoms[1], atoms[2], atoms[3]};
    connection_ = std::move(connection);
  }
  Display* display = connection_->x->display();
  const Atoms& atoms = connection_->atoms;

  // The application window: the start window itself or its nearest ancestor with WM_CLASS.
  const auto find_application =
      [&](Window start) -> std::optional<std::pair<Window, std::optional<std::string>>> {
    std::optional<Window> window = start;
    for (int depth = 0; window && depth < kMaxTreeDepth; ++depth) {
      if (auto name = class_name(display, *window))
        return std::make_pair(*window, std::move(*name));
      window = parent_of(display, *window);
    }
    return std::nullopt;
  };

  std::optional<std::pair<Window, std::optional<std::string>>> application;
  if (const auto active = active_window(display, atoms.active_window))
    application = find_application(*active);
  if (!application) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot) application = find_application(focus);
  }
  connection_->x->take_error();  // a stale window id is an ordinary answer here
  if (!application) return std::nullopt;

  FrontmostApp app;
  app.window_id = application->first;
  app.name = std::move(application->second);
  app.window_title = title_of(display, atoms, application->first);
  connection_->x->take_error();
  return app;
}

FrontmostAppQuery x11_frontmost_app_query() {
  auto query = std::make_shared<X11WindowQuery>();
  return [query] { return query->frontmost(); };
}

}  // namespace thumbdeck
