// Window context on X11, through XCB.
// Implements: the frontmost application from the window manager's _NET_ACTIVE_WINDOW, or,
// when no window manager sets it (or it names a window that is gone), from the input focus
// walked up to the first window with WM_CLASS. The application name is WM_CLASS's class part:
// X has no localized application name, and the class ("Firefox", "Code", "kitty") is the
// nearest equivalent, the name desktop files and task bars match on. The title is
// _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1 STRING or UTF8_STRING). The owner's process
// id is _NET_WM_PID of the same window, for the focus watcher's look into /proc.
// Lacks: WM_NAME in COMPOUND_TEXT with character-set switches (old toolkits; such a title
// reads as empty); a process id for clients that do not set _NET_WM_PID, or that run on
// another host (the id is then someone else's: checked against WM_CLIENT_MACHINE).
//
// XCB rather than Xlib: requests are pipelined (the active window and the focus in one round
// trip, a window's class, titles and parent in the next), a stale or foreign window id only
// comes back as an error value, and a lost connection is noticed and reopened on the next
// call instead of ending the process through Xlib's I/O error handler.
//
// One connection is kept rather than one per call: opening a display costs 0.3-0.9 ms here,
// several times a whole query. The connection carries no window state; every call asks the
// server afresh.
#include "platform/linux/x11_window_query.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/utf8.h"

namespace thumbdeck {
namespace {

// Walks at most this far up the window tree from the focus window.
constexpr int kMaxTreeDepth = 64;
// Longest property read, in 32-bit units (titles and class names are far shorter).
constexpr std::uint32_t kMaxPropertyLength = 16384;

template <class T>
struct FreeReply {
  void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

using PropertyReply = Reply<xcb_get_property_reply_t>;

// The property's bytes; nothing when the window or the property does not exist.
std::optional<std::string> property_text(const PropertyReply& reply) {
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// The class part of WM_CLASS ("instance\0class\0"); an empty optional inside when the window
// has WM_CLASS without a class.
std::optional<std::optional<std::string>> class_name(const PropertyReply& reply) {
  const auto text = property_text(reply);
  if (!text) return std::nullopt;
  const std::size_t split = text->find('\0');
  if (split == std::string::npos) return std::optional<std::string>{};
  std::string klass = text->substr(split + 1);
  if (const std::size_t end = klass.find('\0'); end != std::string::npos) klass.resize(end);
  if (klass.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(klass)};
}

}  // namespace

struct X11WindowQuery::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t active_window = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  xcb_atom_t compound_text = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
  std::string host_name;

  ~Connection() {
    if (xcb != nullptr) xcb_disconnect(xcb);
  }

  static std::unique_ptr<Connection> open() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    auto connection = std::make_unique<Connection>();
    int screen_number = 0;
    connection->xcb = xcb_connect(display, &screen_number);
    if (xcb_connection_has_error(connection->xcb) != 0) return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    connection->root = screens.data->root;
    const std::array<std::string_view, 5> names = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME",
                                                   "UTF8_STRING", "COMPOUND_TEXT", "_NET_WM_PID"};
    std::array<xcb_intern_atom_cookie_t, 5> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
      cookies[i] = xcb_intern_atom(connection->xcb, 0, static_cast<std::uint16_t>(names[i].size()),
                                   names[i].data());
    }
    std::array<xcb_atom_t*, 5> targets = {&connection->active_window, &connection->net_wm_name,
                                          &connection->utf8_string, &connection->compound_text,
                                          &connection->net_wm_pid};
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      Reply<xcb_intern_atom_reply_t> reply(
          xcb_intern_atom_reply(connection->xcb, cookies[i], nullptr));
      if (!reply) return nullptr;
      *targets[i] = reply->atom;
    }
    std::array<char, 256> host{};
    if (gethostname(host.data(), host.size() - 1) == 0) connection->host_name = host.data();
    return connection;
  }

  PropertyReply property(xcb_get_property_cookie_t cookie) const {
    return PropertyReply(xcb_get_property_reply(xcb, cookie, nullptr));
  }

  xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    return xcb_get_property(xcb, 0, window, name, type, 0, kMaxPropertyLength);
  }

  // The start window or its nearest ancestor with WM_CLASS, with its name and title, asking
  // for a window's class, titles and parent in one round trip.
  std::optional<FrontmostApp> application_from(xcb_window_t start) const {
    xcb_window_t window = start;
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < kMaxTreeDepth; ++depth) {
      const auto wm_class = ask(window, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY);
      const auto net_name = ask(window, net_wm_name, utf8_string);
      const auto wm_name = ask(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
      const auto pid = ask(window, net_wm_pid, XCB_ATOM_CARDINAL);
      const auto machine = ask(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY);
      const auto tree = xcb_query_tree(xcb, window);
      const PropertyReply class_reply = property(wm_class);
      const PropertyReply net_name_reply = property(net_name);
      const PropertyReply wm_name_reply = property(wm_name);
      const PropertyReply pid_reply = property(pid);
      const PropertyReply machine_reply = property(machine);
      Reply<xcb_query_tree_reply_t> tree_reply(xcb_query_tree_reply(xcb, tree, nullptr));
      if (auto name = class_name(class_reply)) {
        FrontmostApp app;
        app.window_id = window;
        app.name = std::move(*name);
        app.window_title = title(net_name_reply, wm_name_reply);
        app.pid = process_id(pid_reply, machine_reply);
        return app;
      }
      if (!tree_reply || tree_reply->parent == tree_reply->root) return std::nullopt;
      window = tree_reply->parent;
    }
    return std::nullopt;
  }

  // _NET_WM_PID, when the window's client runs on this host (WM_CLIENT_MACHINE, if set, is
  // this host's name).
  std::optional<int> process_id(const PropertyReply& pid, const PropertyReply& machine) const {
    if (!pid || pid->type != XCB_ATOM_CARDINAL || pid->format != 32 ||
        xcb_get_property_value_length(pid.get()) < 4) {
      return std::nullopt;
    }
    if (auto client_host = property_text(machine)) {
      if (const std::size_t end = client_host->find('\0'); end != std::string::npos) {
        client_host->resize(end);
      }
      if (!client_host->empty() && !host_name.empty() && *client_host != host_name) {
        return std::nullopt;
      }
    }
    const auto value = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
    if (value == 0 || value > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    return static_cast<int>(value);
  }

  std::string title(const PropertyReply& net_name, const PropertyReply& wm_name) const {
    if (auto text = property_text(net_name); text && !text->empty()) return *text;
    const auto text = property_text(wm_name);
    if (!text || text->empty()) return {};
    if (wm_name->type == XCB_ATOM_STRING) return latin1_to_utf8(*text);
    if (wm_name->type == utf8_string) return *text;
    // Compound text without escape sequences is Latin-1.
    if (wm_name->type == compound_text && text->find('\x1b') == std::string::npos) {
      return latin1_to_utf8(*text);
    }
    return {};
  }

  std::optional<FrontmostApp> frontmost() const {
    const auto active_cookie = ask(root, active_window, XCB_ATOM_WINDOW);
    const auto focus_cookie = xcb_get_input_focus(xcb);
    const PropertyReply active = property(active_cookie);
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(xcb, focus_cookie, nullptr));
    if (active && active->type == XCB_ATOM_WINDOW && active->format == 32 &&
        xcb_get_property_value_length(active.get()) >= 4) {
      const auto window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
      if (window != XCB_WINDOW_NONE) {
        if (auto app = application_from(window)) return app;
      }
    }
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == root) {
      return std::nullopt;
    }
    return application_from(focus->focus);
  }
};

X11WindowQuery::X11WindowQuery() = default;
X11WindowQuery::~X11WindowQuery() = default;

std::optional<FrontmostApp> X11WindowQuery::frontmost() {
  std::lock_guard lock(mutex_);
  if (connection_ && xcb_connection_has_error(connection_->xcb) != 0) connection_.reset();
  if (!connection_) connection_ = Connection::open();
  if (!connection_) return std::nullopt;
  std::optional<FrontmostApp> app = connection_->frontmost();
  // A connection lost mid-query answers nothing; the next call opens a new one.
  if (xcb_connection_has_error(connection_->xcb) != 0) return std::nullopt;
  return app;
}

FrontmostAppQuery x11_frontmost_app_query() {
  auto query = std::make_shared<X11WindowQuery>();
  return [query] { return query->frontmost(); };
}

}  // namespace thumbdeck
