// Xlib connections with their errors as values. The error handler is necessarily
// process-wide (Xlib keeps one), so a small registry maps each of our connections to its
// object; the handler is installed once, at the first connection, and remembers the handler
// it replaced so that errors on connections it does not know keep their previous treatment.
#include "platform/linux/x11_display.h"

#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace thumbdeck {
namespace {

class ErrorRegistry {
 public:
  static ErrorRegistry& instance() {
    static ErrorRegistry registry;
    return registry;
  }

  void add(X11Connection* connection) {
    std::call_once(installed_, [this] { previous_ = XSetErrorHandler(&ErrorRegistry::on_error); });
    std::lock_guard lock(mutex_);
    connections_.push_back(connection);
  }

  void remove(X11Connection* connection) {
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection);
  }

 private:
  // Xlib must be thread-safe before any display is opened: the engine thread and the main
  // thread each use their own connection. (Current Xlib does this itself; it is idempotent.)
  ErrorRegistry() { XInitThreads(); }

  // Runs inside Xlib with the display unlocked; the registry lock is never held around Xlib.
  static int on_error(Display* display, XErrorEvent* error) {
    ErrorRegistry& self = instance();
    {
      std::lock_guard lock(self.mutex_);
      for (X11Connection* connection : self.connections_) {
        if (connection->display() == display) {
          connection->record_error({error->error_code, error->request_code, error->minor_code});
          return 0;
        }
      }
    }
    return self.previous_ != nullptr ? self.previous_(display, error) : 0;
  }

  std::once_flag installed_;
  XErrorHandler previous_ = nullptr;
  std::mutex mutex_;
  std::vector<X11Connection*> connections_;
};

}  // namespace

Result<std::unique_ptr<X11Connection>> X11Connection::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return make_error("DISPLAY is not set");
  return open(std::string(name));
}

Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& name) {
  ErrorRegistry& registry = ErrorRegistry::instance();
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) return make_error("cannot open X display " + name);
  std::unique_ptr<X11Connection> connection(new X11Connection(display, name));
  registry.add(connection.get());
  return connection;
}

// Errors still in flight arrive during the sync, while the connection is registered; the close
// itself sends nothing that can fail.
X11Connection::~X11Connection() {
  XSync(display_, False);
  ErrorRegistry::instance().remove(this);
  XCloseDisplay(display_);
}

void X11Connection::record_error(const X11Error& error) {
  if (!first_error_) first_error_ = error;
}

std::optional<std::string> X11Connection::take_error() {
  if (!first_error_) return std::nullopt;
  const X11Error error = *first_error_;
  first_error_.reset();
  char text[256] = {};
  XGetErrorText(display_, error.error_code, text, sizeof text);
  return std::string("X server error ") + text + " (request " + std::to_string(error.request_code) +
         "." + std::to_string(error.minor_code) + ")";
}

std::optional<std::string> X11Connection::sync_error() {
  XSync(display_, False);
  return take_error();
}

}  // namespace thumbdeck
