// The dictation relay's managed slot: the speech helper's process, behind its own lock, and the
// relay threads that carry the helper's output to the page. Empty until the first dictation
// starts the helper; emptied again when a helper's output ends, so a helper that died is
// replaced at the next start.
//
// A helper runs with the arguments it was started with (the speech model's folder). When the
// model it should run changes, an idle helper is told "quit" and leaves the slot, so the next
// dictation starts one with the right model; a helper in the middle of a capture finishes it
// first (the relay retires it when the capture ends).
//
// At exit (destruction or `shutdown`) the helper's standard input is closed, which ends it; one
// that has not ended within a short grace period is killed. Relay threads are joined and the
// helper is reaped: nothing outlives the application.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "dictation/helper_output.h"
#include "platform/process.h"

namespace thumbdeck {

// Sends one event to the page; called on relay threads.
using DictationEmitter = std::function<void(const std::string& event, const Json& payload)>;

class DictationState {
 public:
  // The slot, locked for as long as this lives.
  class Slot {
   public:
    ChildProcess* child() const { return state_->child_.get(); }
    // The arguments the helper in the slot was started with.
    const std::vector<std::string>& argv() const { return state_->argv_; }
    // True from a "start" written until the helper says the capture ended.
    bool busy() const { return state_->busy_; }
    // Puts a freshly spawned helper into the (empty) slot and starts its relay.
    void adopt(std::unique_ptr<ChildProcess> child, DictationEmitter emit,
               std::vector<std::string> argv = {});
    // A "start" was written: the helper is busy until it reports the capture's end.
    void mark_busy() { state_->busy_ = true; }
    // Tells the helper "quit" and empties the slot (the relay still reads what it writes).
    void retire() { released_ = state_->retire_locked(); }

   private:
    friend class DictationState;
    explicit Slot(DictationState& state) : state_(&state), lock_(state.mutex_) {}
    DictationState* state_;
    std::shared_ptr<ChildProcess> released_;  // dropped after the lock is let go
    std::unique_lock<std::mutex> lock_;
  };

  DictationState() = default;
  ~DictationState();
  DictationState(const DictationState&) = delete;
  DictationState& operator=(const DictationState&) = delete;

  Slot lock() { return Slot(*this); }

  // The model the helper should run changed: an idle helper quits now, a busy one once its
  // capture ends.
  void retire_idle_helper();

  // Output lines of helpers that were not messages, since start (logged as each helper ends).
  std::uint64_t lines_not_messages() const { return not_messages_.load(); }

  // Ends the helper and the relays; no event is emitted once this has begun. Idempotent.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  struct Relay {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void relay(const std::shared_ptr<ChildProcess>& child, const DictationEmitter& emit);
  void emit_line(const DictationEmitter& emit, const std::string& line);
  void observe_capture(const ChildProcess* child, HelperLine line);
  std::shared_ptr<ChildProcess> retire_locked();
  void clear_slot_if(const ChildProcess* child);
  void join_finished_relays();

  std::mutex mutex_;  // the slot
  std::shared_ptr<ChildProcess> child_;
  std::vector<std::string> argv_;
  bool busy_ = false;
  bool retire_when_idle_ = false;
  std::atomic<std::uint64_t> not_messages_{0};

  std::mutex relays_mutex_;
  std::condition_variable relay_finished_;
  std::vector<Relay> relays_;

  std::mutex emit_mutex_;  // held while an event is emitted, so shutdown can mute them all
  bool muted_ = false;
};

}  // namespace thumbdeck
