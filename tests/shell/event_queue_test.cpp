// Events waiting for the page: bounded per name, store changes coalesced by key.
#include "shell/event_queue.h"

#include <gtest/gtest.h>

namespace thumbdeck {
namespace {

Json change(int rid, const std::string& key, int value) {
  return {{"resourceId", rid}, {"key", key}, {"exists", true}, {"value", value}};
}

TEST(EventQueue, KeepsOrderAndAtMostTheBoundPerName) {
  EventQueue queue;
  for (int i = 0; i < 1000; ++i) queue.push("tick", Json(i));
  queue.push("other", Json("kept"));
  const auto events = queue.take_all();
  ASSERT_EQ(events.size(), EventQueue::kMaxPerEvent + 1);
  // The newest of each name survive, in the order they were emitted.
  EXPECT_EQ(events.front().second, 1000 - static_cast<int>(EventQueue::kMaxPerEvent));
  EXPECT_EQ(events[EventQueue::kMaxPerEvent - 1].second, 999);
  EXPECT_EQ(events.back(), (PendingEvent{"other", Json("kept")}));
  EXPECT_TRUE(queue.empty());
}

TEST(EventQueue, AStoreChangeReplacesTheWaitingChangeOfTheSameKey) {
  EventQueue queue;
  queue.push("store://change", change(1, "a", 1));
  queue.push("store://change", change(1, "b", 1));
  queue.push("store://change", change(2, "a", 1));
  queue.push("other", Json(0));
  for (int i = 2; i <= 10000; ++i) queue.push("store://change", change(1, "a", i));
  const auto events = queue.take_all();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].second, change(1, "b", 1));
  EXPECT_EQ(events[1].second, change(2, "a", 1));
  EXPECT_EQ(events[2].first, "other");
  // The latest value, after everything emitted before it.
  EXPECT_EQ(events[3].second, change(1, "a", 10000));
}

}  // namespace
}  // namespace thumbdeck
