// The shared engine object: two slots, each behind its own lock. Locks are held only for a
// copy or a field update, never while posting input or touching files, never two at once.
#pragma once

#include <map>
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
  explicit EngineShared(ControllerState initial = {}) : state_(std::move(initial)) {}

  ControllerState copy_state() const {
    std::lock_guard lock(state_mutex_);
    return state_;
  }
  // Swaps the new record in; the previous one is released after the lock is let go.
  void publish(ControllerState state) { exchange(std::move(state)); }
  // Swaps the new record in and hands the previous one back, for a writer that recycles it.
  ControllerState exchange(ControllerState state) {
    {
      std::lock_guard lock(state_mutex_);
      std::swap(state_, state);
    }
    return state;
  }
  // Runs `fn` on the published record under its lock (for readers that serialise in place).
  template <class Fn>
  auto with_state(Fn&& fn) const {
    std::lock_guard lock(state_mutex_);
    return fn(state_);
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
  mutable std::mutex state_mutex_;
  ControllerState state_;
  mutable std::mutex settings_mutex_;
  EngineSettings settings_;
};

}  // namespace thumbdeck
