/*
 * Jobs go into a mutex-guarded deque; post wakes one waiter and take blocks until a job exists.
 */
#include "stt/main_queue.h"

namespace thumbdeck::stt {

void MainQueue::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

Job MainQueue::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return !jobs_.empty(); });
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void MainQueue::run_forever() {
  for (;;) take()();
}

int MainQueue::run_pending() {
  int count = 0;
  for (;;) {
    Job job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty()) return count;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs outside the lock, so a job may post more; the loop picks them up before returning.
    job();
    ++count;
  }
}

}  // namespace thumbdeck::stt
