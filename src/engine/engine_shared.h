// The shared engine object: two slots, each behind its own lock. Locks are held only for a
// copy or a field update, never while posting input or touching files, never two at once.
//
// The published record comes with its JSON text, made by the writer when the record changes:
// the page reads it 60 times a second and mostly finds it unchanged, so a read hands out the
// same text instead of serialising again.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/controller_state.h"
#include "engine/profile.h"

namespace thumbdeck {

struct EngineSettings {
  bool enabled = true;
  Profile active_profile = Profile::Claude;
  TerminalVariant terminal_variant = TerminalVariant::Unknown;
  std::map<Profile, bool> adapter_modes;

  AdapterMode adapter_mode(Profile profile) const {
    const auto it = adapter_modes.find(profile);
    return it != adapter_modes.end() && it->second ? AdapterMode::Optimized : AdapterMode::Native;
  }
};

class EngineShared {
 public:
  using StateText = std::shared_ptr<const std::string>;

  explicit EngineShared(ControllerState initial = {})
      : state_(std::move(initial)), state_text_(make_text(state_)) {}

  ControllerState copy_state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
  }
  // Swaps the new record in; the previous one is released after the lock is let go.
  void publish(ControllerState state) { exchange(std::move(state)); }
  // Swaps the new record in and hands the previous one back, for a writer that recycles it.
  // One thread publishes, so it compares with the current record without the lock (readers
  // only read it) and serialises only a changed record, outside the lock.
  ControllerState exchange(ControllerState state) {
    StateText text = state == state_ ? nullptr : make_text(state);
    {
      std::lock_guard lock(state_mutex_);
      std::swap(state_, state);
      if (text) std::swap(state_text_, text);
    }
    return state;
  }
  // The published record's JSON text; never null.
  StateText state_text() const {
    std::lock_guard lock(state_mutex_);
    return state_text_;
  }
  EngineSettings copy_settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
  }
  // Applies a field update under the settings lock and returns what `fn` returns.
  template <class Fn>
  auto update_settings(Fn&& fn) {
    std::lock_guard lock(settings_mutex_);
    return fn(settings_);
  }

 private:
  static StateText make_text(const ControllerState& state) {
    return std::make_shared<const std::string>(to_json_text(state));
  }

  mutable std::mutex state_mutex_;
  ControllerState state_;
  StateText state_text_;
  mutable std::mutex settings_mutex_;
  EngineSettings settings_;
};

}  // namespace thumbdeck
