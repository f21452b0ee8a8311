/*
 * Backs post_to_main with a GLib idle source on the default main context. The source owns the
 * heap-allocated callable: run_task runs it once, and free_task deletes it whether it ran or was
 * cancelled. MainThreadTask holds one extra reference to the source, so cancel() destroys the
 * source and drops that reference, while detach() only drops the reference and leaves the task
 * queued.
 */
#include "shell/gtk/main_thread.h"

#include <memory>
#include <utility>

namespace thumbdeck {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Returning G_SOURCE_REMOVE makes the source one-shot, and GLib then hands the callable to
  // free_task.
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

MainThreadTask& MainThreadTask::operator=(MainThreadTask&& other) noexcept {
  if (this != &other) {
    cancel();
    source_ = other.source_;
    other.source_ = nullptr;
  }
  return *this;
}

bool MainThreadTask::pending() const {
  return source_ != nullptr && !g_source_is_destroyed(source_);
}

// GLib keeps the callable alive while it runs, so a task may cancel its own handle.
void MainThreadTask::cancel() {
  if (source_ == nullptr) return;
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

void MainThreadTask::detach() {
  if (source_ == nullptr) return;
  g_source_unref(source_);
  source_ = nullptr;
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

MainThreadTask post_to_main(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, owned.release(), free_task);
  g_source_attach(source, g_main_context_default());
  return MainThreadTask(source);
}

}  // namespace thumbdeck
