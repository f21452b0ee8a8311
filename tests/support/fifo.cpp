#include "support/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace thumbdeck::testing {

void make_fifo(const std::filesystem::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

bool returns_without_waiting(const std::filesystem::path& fifo, const std::function<void()>& body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  bool in_time = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  while (!in_time) {
    // A reader blocked in open(2) is waiting for a writer: one comes and goes at once.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
  }
  runner.join();
  return in_time;
}

}  // namespace thumbdeck::testing
