// A stand-in for the child-process seam: each spawned "helper" is a script the test drives,
// writing its output chunks, ending it, and reading back what was written to its input.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace thumbdeck::testing {

// What the test and the child share; outlives the child object the relay owns.
struct HelperScript {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> output;  // chunks not yet read; "" ends the output
  std::string input;
  bool input_closed = false;
  bool killed = false;
  bool destroyed = false;
  bool exits_on_end_of_input = true;
  std::string write_error;  // non-empty: writes fail with this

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
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), pred);
  }
};

class FakeChild final : public ChildProcess {
 public:
  explicit FakeChild(std::shared_ptr<HelperScript> script) : script_(std::move(script)) {}
  ~FakeChild() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->destroyed = true;
    script_->changed.notify_all();
  }
  int pid() const override { return 4242; }
  Status write_input(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    if (!script_->write_error.empty()) return Error{script_->write_error};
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
  std::shared_ptr<HelperScript> script_;
};

class FakeLauncher final : public ProcessLauncher {
 public:
  std::string spawn_error;  // non-empty: spawning fails with this
  std::vector<SpawnRequest> spawned;
  std::vector<std::shared_ptr<HelperScript>> scripts;

  Result<ProcessOutcome> run(const ProcessRequest&) override {
    return Error{"not used by dictation"};
  }
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    if (!spawn_error.empty()) return Error{spawn_error};
    spawned.push_back(request);
    scripts.push_back(std::make_shared<HelperScript>());
    return std::unique_ptr<ChildProcess>(std::make_unique<FakeChild>(scripts.back()));
  }
};

}  // namespace thumbdeck::testing
