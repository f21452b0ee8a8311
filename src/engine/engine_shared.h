// The shared engine object: two slots, each behind its own lock (and the text's observer behind
// a third). Locks are held only for a copy or a field update, never while posting input or
// touching files, never two at once.
//
// The published record comes with its JSON text, made by the writer when the record changes:
// the page reads it 60 times a second and mostly finds it unchanged, so a read hands out the
// same text instead of serialising again. A shell may also watch the text, to keep a copy where
// its page reads it without a command.
//
// The engine thread sleeps while nothing needs time, so whoever changes the settings wakes it
// (the waker the engine installs), and whoever wants to know that the record changed at all
// (the app's "controller:changed" notice) listens for changes without taking the text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/json_writer.h"
#include "engine/controller_state.h"
#include "engine/profile.h"

namespace thumbdeck {

struct EngineSettings {
  bool enabled = true;
  Profile active_profile = Profile::Claude;
  TerminalVariant terminal_variant = TerminalVariant::Unknown;
  std::map<Profile, AdapterMode> adapter_modes;  // a profile not named is native
  // Whether the profile and shell follow what runs in the focused terminal; a profile chosen by
  // hand turns it off. `active_profile` and `terminal_variant` are always what is in effect.
  bool automatic_profile = true;
  // The shell the user chose and saved; a detected shell applies for the moment only.
  TerminalVariant saved_terminal_variant = TerminalVariant::Unknown;
  // The user's stick dead zone and trigger threshold, restored from the settings file.
  InputTuning input_tuning;

  AdapterMode adapter_mode(Profile profile) const {
    const auto it = adapter_modes.find(profile);
    return it != adapter_modes.end() ? it->second : AdapterMode::Native;
  }
};

class EngineShared {
 public:
  // Each published text with its revision, which grows with every change.
  using TextObserver = std::function<void(std::uint64_t revision, const JsonText& text)>;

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
    JsonText text = state == state_ ? nullptr : make_text(state);
    JsonText published = text;
    std::uint64_t revision = 0;
    {
      std::lock_guard lock(state_mutex_);
      std::swap(state_, state);
      if (text) {
        std::swap(state_text_, text);
        revision = ++text_revision_;
      }
    }
    if (published) {
      tell_observer(revision, published);
      tell_listener();
    }
    return state;
  }
  // Hands `observer` the published text at once, then each text that replaces it, on the
  // publishing thread and outside the locks; a null observer ends the calls. Around the
  // hand-over a call on this thread and one on the publisher's may cross, so an observer keeps
  // the text of the highest revision it was given.
  void observe_text(TextObserver observer) {
    auto shared = observer ? std::make_shared<const TextObserver>(std::move(observer)) : nullptr;
    {
      std::lock_guard lock(observer_mutex_);
      observer_ = shared;
    }
    if (!shared) return;
    std::uint64_t revision = 0;
    JsonText text;
    {
      std::lock_guard lock(state_mutex_);
      revision = text_revision_;
      text = state_text_;
    }
    (*shared)(revision, text);
  }
  // The published record's JSON text; never null.
  JsonText state_text() const {
    std::lock_guard lock(state_mutex_);
    return state_text_;
  }
  EngineSettings copy_settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
  }
  // Reads fields under the settings lock and returns what `fn` returns; wakes nobody.
  template <class Fn>
  auto read_settings(Fn&& fn) const {
    std::lock_guard lock(settings_mutex_);
    return fn(static_cast<const EngineSettings&>(settings_));
  }
  // Applies a field update under the settings lock and returns what `fn` returns; then, with
  // the lock let go, wakes the engine so that it applies the change at once.
  template <class Fn>
  auto update_settings(Fn&& fn) {
    const WakeEngineAfter wake{*this};
    std::lock_guard lock(settings_mutex_);
    return fn(settings_);
  }
  // What update_settings calls to wake the engine; null ends the calls. Setting a new waker
  // waits for a call in progress, so the old one's target may go once this returns.
  void set_settings_waker(std::function<void()> waker) {
    std::lock_guard lock(waker_mutex_);
    waker_ = std::move(waker);
  }
  // Called on the publishing thread, outside the locks, after each change of the record; null
  // ends the calls. Setting a new listener waits for a call in progress.
  void set_change_listener(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
  }

 private:
  struct WakeEngineAfter {
    const EngineShared& shared;
    ~WakeEngineAfter() { shared.wake_engine(); }
  };
  void wake_engine() const {
    std::lock_guard lock(waker_mutex_);
    if (waker_) waker_();
  }
  void tell_listener() const {
    std::lock_guard lock(listener_mutex_);
    if (listener_) listener_();
  }
  static JsonText make_text(const ControllerState& state) {
    return std::make_shared<const std::string>(to_json_text(state));
  }
  void tell_observer(std::uint64_t revision, const JsonText& text) const {
    std::shared_ptr<const TextObserver> observer;
    {
      std::lock_guard lock(observer_mutex_);
      observer = observer_;
    }
    if (observer) (*observer)(revision, text);
  }

  mutable std::mutex state_mutex_;
  ControllerState state_;
  JsonText state_text_;
  std::uint64_t text_revision_ = 0;
  mutable std::mutex observer_mutex_;
  std::shared_ptr<const TextObserver> observer_;
  mutable std::mutex settings_mutex_;
  EngineSettings settings_;
  // Held for the call, so that clearing the waker or the listener waits for it to end.
  mutable std::mutex waker_mutex_;
  std::function<void()> waker_;
  mutable std::mutex listener_mutex_;
  std::function<void()> listener_;
};

}  // namespace thumbdeck
