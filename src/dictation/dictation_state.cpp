/*
 * Runs the speech helper's lifecycle. Slot::adopt stores a spawned helper under mutex_ and starts
 * a relay thread that reads the helper's output, emits each line as an event and tracks when a
 * capture begins and ends. The slot and the relay share ownership of the helper, so a helper
 * retired from the slot is still read to the end. Every path that empties the slot keeps the old
 * pointer in a local, or in the Slot, declared before the lock, so the last reference is dropped
 * only after mutex_ is released. Three locks stay separate: mutex_ for the slot, relays_mutex_ for
 * the thread list and emit_mutex_ for muting.
 */
#include "dictation/dictation_state.h"

#include <iostream>
#include <utility>

namespace thumbdeck {
namespace {

constexpr const char* kMessageEvent = "dictation:message";

}  // namespace

void DictationState::Slot::adopt(std::unique_ptr<ChildProcess> child, DictationEmitter emit,
                                 std::vector<std::string> argv) {
  DictationState& state = *state_;
  std::shared_ptr<ChildProcess> shared(std::move(child));
  state.child_ = shared;
  state.argv_ = std::move(argv);
  state.busy_ = false;
  state.retire_when_idle_ = false;
  // Threads whose relays have already ended are joined here, so the list does not grow with each
  // replaced helper.
  state.join_finished_relays();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> relays(state.relays_mutex_);
  // The thread keeps its own reference to the helper. state outlives the thread because shutdown
  // joins every relay.
  state.relays_.push_back(Relay{std::thread([&state, shared, emit = std::move(emit), done] {
                                  state.relay(shared, emit);
                                  // done is set under relays_mutex_, so shutdown's wait, which
                                  // checks under the same lock, cannot miss the notification.
                                  std::lock_guard<std::mutex> lock(state.relays_mutex_);
                                  done->store(true);
                                  state.relay_finished_.notify_all();
                                }),
                                done});
}

// One helper's output, line by line, until it ends; then the slot is emptied if it still holds
// this helper.
void DictationState::relay(const std::shared_ptr<ChildProcess>& child,
                           const DictationEmitter& emit) {
  HelperOutputLines lines;
  std::uint64_t not_messages = 0;
  const auto take = [&](const std::string& line) {
    const HelperLine kind = classify_helper_line(line);
    if (kind == HelperLine::NotAMessage) ++not_messages;
    emit_line(emit, line);  // passed on all the same: the page ignores what it cannot parse
    observe_capture(child.get(), kind);
  };
  for (;;) {
    Result<std::string> chunk = child->read_output();
    // An error or an empty read marks the end of the output.
    if (!chunk || chunk->empty()) break;
    for (const std::string& line : lines.feed(*chunk)) take(line);
  }
  for (const std::string& line : lines.finish()) take(line);
  if (not_messages > 0) {
    not_messages_ += not_messages;
    std::cerr << "🎤 The speech helper wrote " << not_messages
              << " output lines that were not messages (ignored)" << std::endl;
  }
  // Only this helper is cleared: if it was retired and a new one adopted, the new one stays.
  clear_slot_if(child.get());
}

void DictationState::observe_capture(const ChildProcess* child, HelperLine line) {
  if (line != HelperLine::CaptureBegan && line != HelperLine::CaptureEnded) return;
  std::shared_ptr<ChildProcess> released;  // dropped after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  // Capture lines from a helper that is no longer in the slot change nothing.
  if (child_.get() != child) return;
  busy_ = line == HelperLine::CaptureBegan;
  // A retirement deferred by retire_idle_helper takes effect here, when the capture ends.
  if (!busy_ && retire_when_idle_) released = retire_locked();
}

// The caller holds mutex_ and must drop the returned pointer only after unlocking.
std::shared_ptr<ChildProcess> DictationState::retire_locked() {
  std::shared_ptr<ChildProcess> child = std::move(child_);
  if (child) (void)child->write_input("quit\n");  // one that has already gone needs no word
  argv_.clear();
  busy_ = false;
  retire_when_idle_ = false;
  return child;
}

void DictationState::retire_idle_helper() {
  Slot slot = lock();
  if (slot.child() == nullptr) return;
  if (busy_) {
    retire_when_idle_ = true;
    return;
  }
  slot.retire();
}

void DictationState::emit_line(const DictationEmitter& emit, const std::string& line) {
  std::lock_guard<std::mutex> lock(emit_mutex_);
  // Because emit_mutex_ is held while emitting, once shutdown has set muted_ no emit can still be
  // under way.
  if (!muted_ && emit) emit(kMessageEvent, Json(line));
}

void DictationState::clear_slot_if(const ChildProcess* child) {
  std::shared_ptr<ChildProcess> released;  // dropped (and reaped) after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  if (child_.get() == child) {
    released = std::move(child_);
    argv_.clear();
    busy_ = false;
    retire_when_idle_ = false;
  }
}

void DictationState::join_finished_relays() {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(relays_mutex_);
    for (auto it = relays_.begin(); it != relays_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(it->thread));
        it = relays_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : finished) t.join();
}

void DictationState::shutdown(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> lock(emit_mutex_);
    muted_ = true;
  }
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the slot is empty, a relay's clear_slot_if finds nothing of its own to clear.
    child = std::move(child_);
  }
  if (child) child->close_input();  // the helper exits on end of input

  std::vector<Relay> relays;
  {
    std::unique_lock<std::mutex> lock(relays_mutex_);
    const bool ended = relay_finished_.wait_for(lock, grace, [this] {
      for (const Relay& r : relays_) {
        if (!r.done->load()) return false;
      }
      return true;
    });
    // The helper is killed only if some relay is still running after the grace period; the joins
    // below then wait for its output to end.
    if (!ended && child) child->kill();
    relays = std::move(relays_);
    relays_.clear();
  }
  // The threads are joined outside relays_mutex_, which finishing relays take. A second call finds
  // no helper and no relays.
  for (Relay& r : relays) r.thread.join();
}

DictationState::~DictationState() { shutdown(); }

}  // namespace thumbdeck
