// The helper's main queue: the one thread on which the dictation state changes. Any thread may
// post; jobs run in the order they were posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace thumbdeck::stt {

using Job = std::function<void()>;
using PostToMain = std::function<void(Job)>;

class MainQueue {
 public:
  void post(Job job);
  // Runs jobs on the calling thread for the rest of the process's life.
  [[noreturn]] void run_forever();
  // Runs the jobs queued now and those they post in turn; the number run. For tests.
  int run_pending();
  PostToMain poster() {
    return [this](Job job) { post(std::move(job)); };
  }

 private:
  Job take();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
};

}  // namespace thumbdeck::stt
