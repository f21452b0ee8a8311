// Xlib connections for the Linux input-synthesis backend.
// Implements: opening the display named by DISPLAY with a readable error, and a process-wide
// protocol error handler that turns errors on these connections into values instead of
// letting Xlib's default handler end the process (a stale window id is an ordinary answer).
// Errors on every other connection (GTK's) go to the handler that was installed before.
// Lacks: survival of a lost connection; Xlib's I/O error handler still ends the process, as it
// does for the application window itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

// Xlib's display type, declared here so that Xlib's macros (Status, None, Bool) stay out of
// headers that meet the rest of the program.
struct _XDisplay;

namespace thumbdeck {

using XDisplay = ::_XDisplay;

// A protocol error as the server reported it.
struct X11Error {
  int error_code = 0;
  int request_code = 0;
  int minor_code = 0;
};

class X11Connection {
 public:
  // Errors: "DISPLAY is not set", "cannot open X display {name}".
  static Result<std::unique_ptr<X11Connection>> open();
  // The display named `name`. Errors: "cannot open X display {name}".
  static Result<std::unique_ptr<X11Connection>> open(const std::string& name);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  XDisplay* display() const { return display_; }
  const std::string& name() const { return name_; }

  // The first protocol error the server reported on this connection since the last call, as
  // readable text; clears it. Call after a round trip (sync) to see the errors of what was sent.
  std::optional<std::string> take_error();
  // Round trip, then take_error().
  std::optional<std::string> sync_error();

  // Called by the process-wide handler; not for other use.
  void record_error(const X11Error& error);

 private:
  X11Connection(XDisplay* display, std::string name) : display_(display), name_(std::move(name)) {}

  XDisplay* display_;
  std::string name_;
  std::optional<X11Error> first_error_;
};

}  // namespace thumbdeck
