// What a shell (the GTK window, the dev host) sees of the app: one narrow interface. The shell
// hands page commands in, runs the setup step once its event loop has started, and tells the
// page which platform it runs on; events come back through the EventSink the shell gave the
// app. The app does not know which shell runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/json.h"
#include "common/reply.h"
#include "common/result.h"

namespace thumbdeck {

class AppHost {
 public:
  virtual ~AppHost() = default;

  // Runs `command`; `done` is called exactly once, on this thread before invoke() returns for
  // quick commands, later on a worker thread for slow ones.
  virtual void invoke(const std::string& command, const Json& args, ReplyCallback done) = 0;

  // The one-time setup step. A failure is fatal for the caller ("Failed to setup app: ...").
  virtual Status setup() = 0;

  // Whether the user asked for the window to start hidden; the app runs all the same.
  virtual bool starts_minimized() { return false; }

  // The controller record's JSON text as get_controller_state answers it: handed to `observer`
  // at once and after every change, on the engine's thread; null ends the calls. Revisions grow
  // with each change, so an observer keeps the text of the highest one it was given.
  using ControllerTextObserver = std::function<void(std::uint64_t revision, const JsonText& text)>;
  virtual void observe_controller_text(ControllerTextObserver observer) = 0;

  // "linux", "macos" or "windows"; handed to the page at start.
  virtual const std::string& platform_name() const = 0;
};

}  // namespace thumbdeck
