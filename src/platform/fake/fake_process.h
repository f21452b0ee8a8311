// A scripted process launcher for tests: each run() is answered by a handler the test sets
// (by default every program is "not found"), every request is recorded, and spawn() hands out
// children whose output the test scripts and whose input it reads back.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace thumbdeck::fake {

class FakeChildProcess final : public ChildProcess {
 public:
  int pid() const override { return 4242; }

  Status write_input(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (input_closed_) return make_error("The child's input is closed");
    input_.append(bytes);
    return {};
  }
  Result<std::string> read_output() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !output_.empty() || output_ended_; });
    if (output_.empty()) return std::string();
    std::string chunk = std::move(output_.front());
    output_.pop_front();
    return chunk;
  }
  void close_input() override {
    std::lock_guard lock(mutex_);
    input_closed_ = true;
  }
  void kill() override {
    std::lock_guard lock(mutex_);
    killed_ = true;
    output_ended_ = true;
    changed_.notify_all();
  }

  // The test's side.
  void push_output(std::string chunk) {
    std::lock_guard lock(mutex_);
    output_.push_back(std::move(chunk));
    changed_.notify_all();
  }
  void end_output() {
    std::lock_guard lock(mutex_);
    output_ended_ = true;
    changed_.notify_all();
  }
  std::string input() const {
    std::lock_guard lock(mutex_);
    return input_;
  }
  bool input_closed() const {
    std::lock_guard lock(mutex_);
    return input_closed_;
  }
  bool killed() const {
    std::lock_guard lock(mutex_);
    return killed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> output_;
  std::string input_;
  bool output_ended_ = false;
  bool input_closed_ = false;
  bool killed_ = false;
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  using RunHandler = std::function<Result<ProcessOutcome>(const ProcessRequest&)>;
  using SpawnHandler = std::function<Result<std::unique_ptr<ChildProcess>>(const SpawnRequest&)>;

  // A finished run that printed `out` and `err` and exited with `code`.
  static ProcessOutcome exited(int code, std::string out, std::string err = {}) {
    ProcessOutcome outcome;
    outcome.exit_code = code;
    outcome.standard_output = std::move(out);
    outcome.standard_error = std::move(err);
    return outcome;
  }

  void on_run(RunHandler handler) {
    std::lock_guard lock(mutex_);
    run_handler_ = std::move(handler);
  }
  void on_spawn(SpawnHandler handler) {
    std::lock_guard lock(mutex_);
    spawn_handler_ = std::move(handler);
  }

  Result<ProcessOutcome> run(const ProcessRequest& request) override {
    RunHandler handler;
    {
      std::lock_guard lock(mutex_);
      runs_.push_back(request);
      handler = run_handler_;
    }
    if (handler) return handler(request);
    return make_error(request.argv.empty() ? "No program to run" : request.argv[0] + ": not found");
  }

  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    SpawnHandler handler;
    {
      std::lock_guard lock(mutex_);
      spawns_.push_back(request);
      handler = spawn_handler_;
    }
    if (handler) return handler(request);
    return std::unique_ptr<ChildProcess>(std::make_unique<FakeChildProcess>());
  }

  std::vector<ProcessRequest> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<SpawnRequest> spawns() const {
    std::lock_guard lock(mutex_);
    return spawns_;
  }

 private:
  mutable std::mutex mutex_;
  RunHandler run_handler_;
  SpawnHandler spawn_handler_;
  std::vector<ProcessRequest> runs_;
  std::vector<SpawnRequest> spawns_;
};

}  // namespace thumbdeck::fake
