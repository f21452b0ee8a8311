// The window shell on GTK 4 + WebKitGTK 6.0: one window hosting the page, served from assets
// compiled into the program, with the command bridge and event delivery. It reaches the app
// only through AppHost and receives its events as the app's EventSink.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_host.h"
#include "common/event_sink.h"
#include "common/result.h"
#include "shell/gtk/app_scheme.h"

namespace thumbdeck {

// Seams for the window's own tests and benchmarks. The program passes none: it serves the
// compiled-in page and observes nothing.
struct WindowShellHooks {
  // Where the page's files come from; the compiled-in page when empty. Returned bytes must
  // stay valid for the life of the process.
  AssetLookup assets;
  // Called on the main thread each time a page has finished loading.
  std::function<void()> on_page_loaded;
  // Scripts run at document end in every frame as that frame's own code would run, so a test
  // can act from inside a cross-origin frame whose own scripts the security policy blocks.
  std::vector<std::string> all_frames_scripts;
  // Called once with the per-launch bridge secret, so a test can forge near misses of it.
  std::function<void(const std::string& secret)> on_secret_created;
};

class WebKitWindowShell final : public EventSink {
 public:
  explicit WebKitWindowShell(WindowShellHooks hooks = {});
  ~WebKitWindowShell() override;
  WebKitWindowShell(const WebKitWindowShell&) = delete;
  WebKitWindowShell& operator=(const WebKitWindowShell&) = delete;

  // Runs the event loop on the calling (main) thread; runs the app's setup step once the loop
  // has started. Returns the process exit code when the window closes. Call once.
  int run(AppHost& app);

  // Thread-safe; events wait in a queue until the page has subscribed.
  void emit(const std::string& event, const Json& payload) override;

  // Main thread, while run() is active. Runs `body` as the body of an async function in the
  // top frame and hands back its awaited result as JSON text, or the script's error.
  void evaluate_script(const std::string& body, std::function<void(Result<std::string>)> done);

  // Main thread. Closes the window as the user would; run() then returns.
  void close();

  struct Impl;  // opaque: defined with the GTK and WebKit code

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace thumbdeck
