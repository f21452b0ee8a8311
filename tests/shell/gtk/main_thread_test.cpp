// Posting to the main thread: a task runs there, once, never inline; a cancelled one never runs;
// and whatever a task owns is released either way.
#include "shell/gtk/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace thumbdeck {
namespace {

// Runs the default main context on this thread, as the window's event loop does, until `done`
// or a second has passed.
template <class Done>
void run_main_until(Done done) {
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainThread, APostedTaskRunsOnceOnTheMainThreadAndNeverInline) {
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  ASSERT_TRUE(on_main_thread());
  const std::thread::id main_id = std::this_thread::get_id();

  int runs = 0;
  MainThreadTask here = post_to_main([&] { ++runs; });
  EXPECT_EQ(runs, 0);  // posted from the main thread itself: still not inline
  EXPECT_TRUE(here.pending());

  std::atomic<bool> ran_on_main{false};
  bool worker_on_main = true;
  std::thread worker([&] {
    worker_on_main = on_main_thread();
    post_to_main([&] { ran_on_main = std::this_thread::get_id() == main_id; }).detach();
  });
  worker.join();
  EXPECT_FALSE(worker_on_main);

  run_main_until([&] { return runs == 1 && ran_on_main; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ran_on_main);
  EXPECT_FALSE(here.pending());
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(runs, 1);
  g_main_context_release(g_main_context_default());
}

TEST(MainThread, CancelledTasksNeverRunAndReleaseWhatTheyOwn) {
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watch = owned;
  int runs = 0;
  {
    MainThreadTask dropped = post_to_main([&runs, owned] { ++runs; });
    MainThreadTask replaced = post_to_main([&runs, owned] { ++runs; });
    replaced = post_to_main([&runs] { runs += 10; });  // the first one is cancelled
    owned.reset();
    EXPECT_TRUE(dropped.pending());
  }  // both handles gone: neither task runs
  EXPECT_TRUE(watch.expired());

  // A task may cancel its own handle while it runs, and is released afterwards.
  auto self_owned = std::make_shared<int>(0);
  std::weak_ptr<int> self_watch = self_owned;
  MainThreadTask self;
  self = post_to_main([&runs, &self, self_owned] {
    self.cancel();
    ++runs;
  });
  self_owned.reset();
  run_main_until([&] { return self_watch.expired(); });
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(self_watch.expired());
  g_main_context_release(g_main_context_default());
}

}  // namespace
}  // namespace thumbdeck
