// Scripted gamepad library for fast tests: controllers and events are set by the test.
// Implements every GamepadContext operation; nothing of a real device. A test on one thread
// edits the state's fields directly; a test with the engine on its own thread changes them
// through `change`, which also ends the engine's wait the way a real controller's input does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gamepad.h"

namespace thumbdeck {

struct FakeGamepadState {
  std::vector<ControllerInfo> controllers;
  std::map<std::string, GamepadReading> readings;
  std::deque<GamepadEvent> events;

  // What the engine did with the library, for tests that watch it on its own thread.
  std::uint64_t event_polls = 0;  // calls of next_event
  std::uint64_t waits = 0;        // calls of wait_for_input
  std::uint64_t woken_waits = 0;  // waits that ended before their time
  std::chrono::milliseconds last_wait_timeout{0};
  bool waiting = false;  // the engine is blocked in wait_for_input now
  bool context_destroyed = false;

  // Applies `fn` to the state under its lock and ends the engine's wait, as input does.
  template <class Fn>
  void change(Fn&& fn) {
    {
      std::lock_guard lock(mutex);
      fn(*this);
      input_pending = true;
    }
    changed.notify_all();
  }
  // Reads the state under its lock.
  template <class Fn>
  auto inspect(Fn&& fn) {
    std::lock_guard lock(mutex);
    return fn(*this);
  }
  // Waits up to `limit` until `done(state)` holds; true when it did.
  template <class Pred>
  bool wait_until(std::chrono::milliseconds limit, Pred&& done) {
    std::unique_lock lock(mutex);
    return observed.wait_for(lock, limit, [&] { return done(*this); });
  }

  std::mutex mutex;
  std::condition_variable changed;   // input or wake() for the engine's wait
  std::condition_variable observed;  // every call of the engine, for the test's wait_until
  bool input_pending = false;
};

class FakeGamepad final : public GamepadContext {
  // Runs `fn` on the state under its lock, then tells a waiting test.
  template <class Fn>
  auto touch(Fn&& fn) {
    struct Notify {
      FakeGamepadState& s;
      ~Notify() { s.observed.notify_all(); }
    } notify{*state_};
    std::lock_guard lock(state_->mutex);
    return fn(*state_);
  }

 public:
  explicit FakeGamepad(std::shared_ptr<FakeGamepadState> state) : state_(std::move(state)) {}
  ~FakeGamepad() override {
    touch([](FakeGamepadState& s) { s.context_destroyed = true; });
  }
  FakeGamepad(const FakeGamepad&) = delete;
  FakeGamepad& operator=(const FakeGamepad&) = delete;

  std::optional<GamepadEvent> next_event() override {
    return touch([](FakeGamepadState& s) -> std::optional<GamepadEvent> {
      ++s.event_polls;
      if (s.events.empty()) return std::nullopt;
      GamepadEvent event = s.events.front();
      s.events.pop_front();
      return event;
    });
  }
  std::vector<ControllerInfo> controllers() override {
    return touch([](FakeGamepadState& s) { return s.controllers; });
  }
  std::optional<GamepadReading> read(const std::string& id) override {
    return touch([&](FakeGamepadState& s) -> std::optional<GamepadReading> {
      const auto it = s.readings.find(id);
      if (it == s.readings.end()) return std::nullopt;
      return it->second;
    });
  }
  void wait_for_input(std::chrono::milliseconds timeout) override {
    {
      std::unique_lock lock(state_->mutex);
      ++state_->waits;
      state_->last_wait_timeout = timeout;
      state_->waiting = true;
      state_->observed.notify_all();
      if (state_->changed.wait_for(lock, timeout, [&] { return state_->input_pending; })) {
        ++state_->woken_waits;
      }
      state_->waiting = false;
      state_->input_pending = false;
    }
    state_->observed.notify_all();
  }
  void wake() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->input_pending = true;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeGamepadState> state_;
};

}  // namespace thumbdeck
