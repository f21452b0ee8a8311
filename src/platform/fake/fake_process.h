// A scripted process launcher for tests, the one double of the child-process seam: each run()
// is answered by a handler the test sets (by default every program is "not found"), every
// request is recorded, and spawn() hands out children the test drives through a script they
// share: it writes their output, ends it, reads back their input and sees how their owner let
// them go. Lacks everything a real process has beyond that (no pid of its own, no signals).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace thumbdeck::fake {

// What the test and one spawned child share; outlives the child object its owner drops.
struct FakeChildScript {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> output;  // chunks not yet read; "" ends the output
  std::string input;
  bool input_closed = false;
  bool killed = false;
  bool destroyed = false;
  bool exits_on_end_of_input = true;  // as a well-behaved helper does
  std::string write_error;            // non-empty: writes fail with this

  void write_output(std::string chunk) {
    std::lock_guard<std::mutex> lock(mutex);
    output.push_back(std::move(chunk));
    changed.notify_all();
  }
  void end_output() { write_output(""); }
  std::string input_so_far() {
    std::lock_guard<std::mutex> lock(mutex);
    return input;
  }
  // Waits up to five seconds for `pred`, checked under the lock.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), pred);
  }
};

class FakeChildProcess final : public ChildProcess {
 public:
  explicit FakeChildProcess(std::shared_ptr<FakeChildScript> script) : script_(std::move(script)) {}
  ~FakeChildProcess() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->destroyed = true;
    script_->changed.notify_all();
  }
  FakeChildProcess(const FakeChildProcess&) = delete;
  FakeChildProcess& operator=(const FakeChildProcess&) = delete;

  int pid() const override { return 4242; }
  Status write_input(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    if (!script_->write_error.empty()) return make_error(script_->write_error);
    if (script_->input_closed) return make_error("The child's input is closed");
    script_->input.append(bytes);
    script_->changed.notify_all();
    return {};
  }
  Result<std::string> read_output() override {
    std::unique_lock<std::mutex> lock(script_->mutex);
    script_->changed.wait(lock, [this] { return !script_->output.empty(); });
    std::string chunk = std::move(script_->output.front());
    script_->output.pop_front();
    if (chunk.empty()) script_->output.push_back("");  // ended stays ended
    return chunk;
  }
  void close_input() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->input_closed = true;
    if (script_->exits_on_end_of_input) script_->output.push_back("");
    script_->changed.notify_all();
  }
  void kill() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->killed = true;
    script_->output.push_back("");
    script_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeChildScript> script_;
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  using RunHandler = std::function<Result<ProcessOutcome>(const ProcessRequest&)>;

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
  // Non-empty: every later spawn fails with `error`; empty: spawns succeed again.
  void fail_spawns(std::string error) {
    std::lock_guard lock(mutex_);
    spawn_error_ = std::move(error);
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

  // A failed spawn is not recorded: nothing was started.
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    std::lock_guard lock(mutex_);
    if (!spawn_error_.empty()) return make_error(spawn_error_);
    spawns_.push_back(request);
    children_.push_back(std::make_shared<FakeChildScript>());
    return std::unique_ptr<ChildProcess>(std::make_unique<FakeChildProcess>(children_.back()));
  }

  std::vector<ProcessRequest> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<SpawnRequest> spawns() const {
    std::lock_guard lock(mutex_);
    return spawns_;
  }
  // The scripts of the children spawned so far, in order.
  std::vector<std::shared_ptr<FakeChildScript>> children() const {
    std::lock_guard lock(mutex_);
    return children_;
  }

 private:
  mutable std::mutex mutex_;
  RunHandler run_handler_;
  std::string spawn_error_;
  std::vector<ProcessRequest> runs_;
  std::vector<SpawnRequest> spawns_;
  std::vector<std::shared_ptr<FakeChildScript>> children_;
};

}  // namespace thumbdeck::fake
