#include "dictation/dictation_state.h"

#include <utility>

#include "dictation/helper_output.h"

namespace thumbdeck {
namespace {

constexpr const char* kMessageEvent = "dictation:message";

}  // namespace

void DictationState::Slot::adopt(std::unique_ptr<ChildProcess> child, DictationEmitter emit) {
  DictationState& state = *state_;
  std::shared_ptr<ChildProcess> shared(std::move(child));
  state.child_ = shared;
  state.join_finished_relays();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> relays(state.relays_mutex_);
  state.relays_.push_back(Relay{std::thread([&state, shared, emit = std::move(emit), done] {
                                  state.relay(shared, emit);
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
  for (;;) {
    Result<std::string> chunk = child->read_output();
    if (!chunk || chunk->empty()) break;
    for (const std::string& line : lines.feed(*chunk)) emit_line(emit, line);
  }
  for (const std::string& line : lines.finish()) emit_line(emit, line);
  clear_slot_if(child.get());
}

void DictationState::emit_line(const DictationEmitter& emit, const std::string& line) {
  std::lock_guard<std::mutex> lock(emit_mutex_);
  if (!muted_ && emit) emit(kMessageEvent, Json(line));
}

void DictationState::clear_slot_if(const ChildProcess* child) {
  std::shared_ptr<ChildProcess> released;  // dropped (and reaped) after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  if (child_.get() == child) released = std::move(child_);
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
    if (!ended && child) child->kill();
    relays = std::move(relays_);
    relays_.clear();
  }
  for (Relay& r : relays) r.thread.join();
}

DictationState::~DictationState() { shutdown(); }

}  // namespace thumbdeck
