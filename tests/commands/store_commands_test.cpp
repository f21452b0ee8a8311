#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "application_fixture.h"
#include "support/fifo.h"

namespace thumbdeck {
namespace {

using StoreCommands = testing::ApplicationTest;

// The page loads its stores on the thread that serves every request: a FIFO at a store's path
// is answered at once with the path and the reason, and the next request is served.
TEST_F(StoreCommands, AFifoAtAStorePathIsRefusedAtOnce) {
  auto app = start();
  const std::filesystem::path fifo = data_.path() / "page.json";
  testing::make_fifo(fifo);
  Reply reply;
  ASSERT_TRUE(testing::returns_without_waiting(fifo, [&] {
    reply = call(*app, "plugin:store|load", {{"path", "page.json"}});
  }));
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error_text(),
            "Could not read " + fifo.string() + ": it is a FIFO (named pipe), not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(call(*app, "get_engine_state").ok);
}

}  // namespace
}  // namespace thumbdeck
