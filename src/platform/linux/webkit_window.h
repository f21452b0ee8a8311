// The application window on GTK 4 + WebKitGTK 6.0: one window hosting the page, served from
// assets compiled into the program, with the command bridge and event delivery.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "commands/event_sink.h"

namespace thumbdeck {

class WebKitWindowShell final : public EventSink {
 public:
  WebKitWindowShell();
  ~WebKitWindowShell() override;
  WebKitWindowShell(const WebKitWindowShell&) = delete;
  WebKitWindowShell& operator=(const WebKitWindowShell&) = delete;

  // Runs the event loop on the calling (main) thread; runs the application's setup step once
  // the loop has started. Returns the process exit code when the window closes.
  int run(Application& app);

  // Thread-safe; events wait in a queue until the page has subscribed.
  void emit(const std::string& event, const Json& payload) override;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace thumbdeck
