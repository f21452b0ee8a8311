/*
 * Drives a real WebKitWindowShell and Application inside the test process. The constructor
 * installs a page-loaded hook that, on the first load only, queues the test body on the idle loop
 * and then closes the window; run() arms a watchdog that also closes it, so the shell's run
 * returns either way. spin_until and run_in_page let the body wait on page scripts by iterating
 * the GTK main context itself, and opened_addresses reads what the fake open_external recorded.
 */
#include "window_harness.h"

#include <glib.h>

#include "platform/fake/fake_gamepad.h"

namespace thumbdeck::testing {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Blocking iterations, like the real event loop (a polling spin would add latency to every
  // message); a short periodic timer bounds each wait so the deadline is seen.
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  // done is checked before any iteration, so a condition already true returns without touching the
  // loop.
  bool met = done();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = done();
  }
  // destroy detaches the tick from the context, and unref drops the reference g_timeout_source_new
  // returned.
  g_source_destroy(tick);
  g_source_unref(tick);
  return met;
}

Result<Json> run_in_page(WebKitWindowShell& shell, const std::string& body,
                         std::chrono::milliseconds limit) {
  bool finished = false;
  // If the deadline passes before the callback runs, finished stays false and outcome is never
  // read.
  Result<std::string> outcome = make_error("the script did not finish in time");
  shell.evaluate_script(body, [&](Result<std::string> result) {
    outcome = std::move(result);
    finished = true;
  });
  if (!spin_until([&] { return finished; }, limit)) {
    return make_error("the script did not finish in time");
  }
  if (!outcome) return Error{outcome.error()};
  // Parsing with exceptions off makes text that is not JSON a discarded value, reported as an
  // error instead of thrown.
  Json value = Json::parse(*outcome, nullptr, false);
  if (value.is_discarded()) return make_error("the script's result is not JSON: " + *outcome);
  return value;
}

WindowHarness::WindowHarness(const std::filesystem::path& data_dir, WindowShellHooks hooks,
                             bool with_engine)
    : with_engine_(with_engine) {
  // Set before the shell is built, which takes the hooks by value; page_loads_ counts every load,
  // but started_ lets only the first one start the body.
  hooks.on_page_loaded = [this] {
    ++page_loads_;
    if (started_) return;
    started_ = true;
    // Deferred to an idle callback, so the body and close() run from the main loop rather than
    // inside the load notification.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<WindowHarness*>(data);
          if (self->body_) self->body_();
          // Closing after the body makes the shell's run return, which ends run().
          self->shell_->close();
          return G_SOURCE_REMOVE;
        },
        this);
  };
  shell_ = std::make_unique<WebKitWindowShell>(std::move(hooks));
  // The Application is built on the shell, so shell_ is declared before app_ and app_ is destroyed
  // first.
  app_ = std::make_unique<Application>(fake_services(), *shell_, data_dir);
}

PlatformServices WindowHarness::fake_services() {
  PlatformServices services;
  services.platform_name = "linux";
  // The lambdas capture copies of the flag and the shared Opened, not this.
  services.open_gamepad = [with_engine =
                               with_engine_]() -> Result<std::unique_ptr<GamepadContext>> {
    if (!with_engine) return make_error("no gamepad library in this test");
    return std::unique_ptr<GamepadContext>(
        std::make_unique<FakeGamepad>(std::make_shared<FakeGamepadState>()));
  };
  services.open_external = [opened = opened_](const std::string& address) -> Status {
    // The same mutex guards the copy in opened_addresses.
    std::lock_guard lock(opened->mutex);
    opened->addresses.push_back(address);
    return {};
  };
  return services;
}

int WindowHarness::run(std::function<void()> body, std::chrono::seconds watchdog) {
  body_ = std::move(body);
  const guint timer = g_timeout_add_seconds(
      static_cast<guint>(watchdog.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowHarness*>(data);
        self->timed_out_ = true;
        self->shell_->close();
        return G_SOURCE_REMOVE;
      },
      this);
  const int code = shell_->run(*app_);
  // A fired timer has already removed itself by returning G_SOURCE_REMOVE, so it is removed here
  // only when it has not fired.
  if (!timed_out_) g_source_remove(timer);
  return code;
}

std::vector<std::string> WindowHarness::opened_addresses() const {
  std::lock_guard lock(opened_->mutex);
  // Returns a copy taken under the lock.
  return opened_->addresses;
}

}  // namespace thumbdeck::testing
