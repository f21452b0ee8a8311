// The real window in-process for tests and benchmarks: WebKitWindowShell with a test page,
// an Application on fake platform services (a scripted gamepad with no controllers,
// addresses for the system's handler recorded instead of opened), and helpers that run
// scripts in the page while spinning the GTK main loop.
//
// The caller provides the display (DISPLAY of a private Xvfb) and HOME before run().
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/application.h"
#include "common/json.h"
#include "common/result.h"
#include "shell/gtk/gtk_window.h"
#include "test_page.h"

namespace thumbdeck::testing {

// Iterates the default main context until `done` holds or `limit` passes.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs `body` as an async function in the page's top frame and waits for its result.
Result<Json> run_in_page(WebKitWindowShell& shell, const std::string& body,
                         std::chrono::milliseconds limit = std::chrono::seconds(15));

class WindowHarness {
 public:
  // `hooks` default to the test page; hooks with empty assets serve the compiled-in page.
  // Without the engine, the gamepad library fails to start and the published record is the
  // test's to set.
  explicit WindowHarness(const std::filesystem::path& data_dir,
                         WindowShellHooks hooks = test_page_hooks(), bool with_engine = true);
  WindowHarness(const WindowHarness&) = delete;
  WindowHarness& operator=(const WindowHarness&) = delete;

  // Runs the window until `body` has run (on the main thread, once the first page has
  // loaded) and the window has closed. Returns run()'s exit code; a page that does not load
  // within `watchdog` closes the window and sets timed_out().
  int run(std::function<void()> body, std::chrono::seconds watchdog = std::chrono::seconds(90));

  WebKitWindowShell& shell() { return *shell_; }
  Application& app() { return *app_; }
  bool timed_out() const { return timed_out_; }
  // Pages that have finished loading so far (a reload counts again).
  int page_loads() const { return page_loads_; }
  std::vector<std::string> opened_addresses() const;

 private:
  struct Opened {
    std::mutex mutex;
    std::vector<std::string> addresses;
  };
  PlatformServices fake_services();

  bool with_engine_ = true;
  std::shared_ptr<Opened> opened_ = std::make_shared<Opened>();
  std::function<void()> body_;
  bool started_ = false;
  int page_loads_ = 0;
  bool timed_out_ = false;
  std::unique_ptr<WebKitWindowShell> shell_;
  std::unique_ptr<Application> app_;
};

}  // namespace thumbdeck::testing
