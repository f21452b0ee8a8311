// The dictation relay's managed slot: the speech helper's process, behind its own lock, and the
// relay threads that carry the helper's output to the page. Empty until the first dictation
// starts the helper; emptied again when a helper's output ends, so a helper that died is
// replaced at the next start.
//
// At exit (destruction or `shutdown`) the helper's standard input is closed, which ends it; one
// that has not ended within a short grace period is killed. Relay threads are joined and the
// helper is reaped: nothing outlives the application.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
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
    // Puts a freshly spawned helper into the (empty) slot and starts its relay.
    void adopt(std::unique_ptr<ChildProcess> child, DictationEmitter emit);

   private:
    friend class DictationState;
    explicit Slot(DictationState& state) : state_(&state), lock_(state.mutex_) {}
    DictationState* state_;
    std::unique_lock<std::mutex> lock_;
  };

  DictationState() = default;
  ~DictationState();
  DictationState(const DictationState&) = delete;
  DictationState& operator=(const DictationState&) = delete;

  Slot lock() { return Slot(*this); }

  // Ends the helper and the relays; no event is emitted once this has begun. Idempotent.
  void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  struct Relay {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void relay(const std::shared_ptr<ChildProcess>& child, const DictationEmitter& emit);
  void emit_line(const DictationEmitter& emit, const std::string& line);
  void clear_slot_if(const ChildProcess* child);
  void join_finished_relays();

  std::mutex mutex_;  // the slot
  std::shared_ptr<ChildProcess> child_;

  std::mutex relays_mutex_;
  std::condition_variable relay_finished_;
  std::vector<Relay> relays_;

  std::mutex emit_mutex_;  // held while an event is emitted, so shutdown can mute them all
  bool muted_ = false;
};

}  // namespace thumbdeck
