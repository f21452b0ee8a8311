// The one way the window's code reaches the GTK main thread from any thread: a task posted to
// the default main context, run there once by the event loop. WebKit and GTK objects belong to
// the main thread, so lane replies and event deliveries come back through here.
#pragma once

#include <glib.h>

#include <functional>

namespace thumbdeck {

// A task waiting for the main thread. Destroying the handle, or assigning another task to it,
// cancels the task if it has not run yet; `detach()` lets it run on its own. The task's callable
// (and what it owns) is destroyed once it has run or been cancelled; a task still waiting when
// the event loop ends never runs.
class MainThreadTask {
 public:
  MainThreadTask() = default;
  explicit MainThreadTask(GSource* source) : source_(source) {}
  ~MainThreadTask() { cancel(); }
  MainThreadTask(MainThreadTask&& other) noexcept : source_(other.source_) {
    other.source_ = nullptr;
  }
  MainThreadTask& operator=(MainThreadTask&& other) noexcept;
  MainThreadTask(const MainThreadTask&) = delete;
  MainThreadTask& operator=(const MainThreadTask&) = delete;

  // Posted and neither run nor cancelled. A task that is running counts as pending until it
  // returns.
  bool pending() const;
  void cancel();
  void detach();

 private:
  GSource* source_ = nullptr;
};

// Whether the calling thread is the one running the main context now.
bool on_main_thread();

// Queues `task` on the main context at default priority, never running it inline, even on the
// main thread: a caller in the middle of its own work is never re-entered. Not
// g_main_context_invoke: once the event loop has ended, that would run the task on the calling
// thread itself; a posted task then simply never runs.
[[nodiscard]] MainThreadTask post_to_main(std::function<void()> task);

}  // namespace thumbdeck
