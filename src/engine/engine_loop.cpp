/*
 * Runs the mapping engine: each tick drains the gamepad library's events, rebuilds the controller
 * part of a recycled record from the first connected controller, copies the settings it needs in
 * one lock, derives the digital flags, and then posts actions, repeats, the west interrupt hold
 * and right-stick scrolling. The loop's own state (previous flags and profile, repeat deadlines,
 * hold timing, scroll remainder and the event log) carries edges and timers from one tick to the
 * next. The finished record goes out through the shared exchange, which hands back the previous
 * one for the next tick. The run function alternates ticks with either an input wait or the 8 ms
 * cadence, depending on needs_time.
 */
#include "engine/engine_loop.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <limits>
#include <mutex>

namespace thumbdeck {
namespace {

constexpr std::size_t at(ControlInput input) { return static_cast<std::size_t>(input); }

// Truncates toward zero, saturating at the 32-bit range.
std::int32_t whole_lines(float value) {
  // 2147483647.0f rounds up to 2^31, so any value this large saturates, because casting an
  // out-of-range float is undefined; otherwise 3.7 gives 3 and -2.9 gives -2.
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

float right_stick_y(const ControllerState& state) {
  const auto it = state.axes.find("right_y");
  // A missing or non-finite axis reads as a centred stick, so it never scrolls.
  if (it == state.axes.end() || !std::isfinite(it->second)) return 0.0f;
  return static_cast<float>(it->second);
}

}  // namespace

// Relies on the enum order: DPadUp through LeftStickRight are the last eight inputs before Count.
bool is_repeatable(ControlInput input) { return at(input) >= at(ControlInput::DPadUp); }

void EngineLoop::drain_events() {
  while (auto event = gamepad_.next_event()) {
    if (event->kind == GamepadEvent::Kind::Connected) {
      std::cout << "🎮 Controller connected: " << event->id << std::endl;
    } else if (event->kind == GamepadEvent::Kind::Disconnected) {
      std::cout << "🎮 Controller disconnected: " << event->id << std::endl;
    }
  }
}

std::optional<GamepadReading> EngineLoop::first_controller() {
  for (const auto& info : gamepad_.controllers()) {
    if (!info.connected) continue;
    auto reading = gamepad_.read(info.id);
    // The display name comes from the controller list rather than from the reading.
    if (reading) reading->name = info.name;
    return reading;
  }
  return std::nullopt;
}

void EngineLoop::clear_hold() {
  hold_start_.reset();
  hold_fired_ = false;
  hold_blocked_ = false;
}

void EngineLoop::tick() {
  drain_events();
  // After the exchange, spare_ holds the record published one tick earlier, so its map entries are
  // reused here.
  ControllerState next = std::move(spare_);
  refresh_controller_part(first_controller(), next);
  // Only the active profile's adapter mode is needed, so the map itself is not copied.
  const auto settings = shared_.read_settings([](const EngineSettings& s) {
    return LoopSettings{s.enabled, s.active_profile, s.terminal_variant,
                        s.adapter_mode(s.active_profile), s.input_tuning};
  });
  // Zeroing the stick before deriving flags keeps stick directions inside the dead zone from
  // pressing.
  apply_stick_deadzone(settings.tuning.stick_deadzone, next);
  const ControlFlags flags = derive_control_flags(next, previous_flags_, settings.tuning);
  const float right_y = right_stick_y(next);
  const Instant now = clock_.now();
  const bool active = settings.enabled && next.connected;

  // previous_profile_ starts empty, so the first tick also counts as a profile change; when
  // inactive, the branch below clears the hold anyway.
  if (previous_profile_ != settings.active_profile) {
    repeat_deadlines_.fill(std::nullopt);
    if (active) clear_hold();
  }

  if (!active) {
    repeat_deadlines_.fill(std::nullopt);
    scroll_accumulator_ = 0.0f;
    clear_hold();
    scrolling_ = false;
    next.layer_active = false;
    next.interrupt_hold_progress = 0.0;
  } else {
    // Holding the left trigger puts every input of this cycle on the command layer.
    const Cycle cycle{settings.active_profile, settings.terminal_variant, settings.adapter_mode,
                      flags[at(ControlInput::LeftTrigger)] ? Layer::Command : Layer::Base, now};
    process_inputs(cycle, flags);
    scroll(right_y);
    // Kept for needs_time: a deflected stick keeps the loop on the clock even while no whole line
    // is due.
    scrolling_ = std::fabs(right_y) >= kScrollDeadZone;
    next.layer_active = cycle.layer == Layer::Command;
    next.interrupt_hold_progress = hold_progress(cycle, flags[at(ControlInput::West)]);
  }

  fill_action_fields(next);
  // The flags and profile are saved only after publishing, so the next tick sees this tick's state
  // as its previous one.
  spare_ = shared_.exchange(std::move(next));
  previous_flags_ = flags;
  previous_profile_ = settings.active_profile;
}

bool EngineLoop::needs_time() const {
  const bool repeat_pending =
      std::any_of(repeat_deadlines_.begin(), repeat_deadlines_.end(),
                  [](const auto& deadline) { return deadline.has_value(); });
  // Once the interrupt has fired, a still-held west needs no more timing.
  const bool hold_timing = hold_start_.has_value() && !hold_fired_;
  return repeat_pending || hold_timing || scrolling_;
}

void EngineLoop::process_inputs(const Cycle& cycle, const ControlFlags& flags) {
  for (std::size_t i = 0; i < kControlInputCount; ++i) {
    const auto input = static_cast<ControlInput>(i);
    // The left trigger only selects the layer; it posts nothing itself.
    if (input == ControlInput::LeftTrigger) continue;
    const bool pressed = flags[i];
    const bool was = previous_flags_[i];
    if (input == ControlInput::West) {
      if (cycle.layer == Layer::Base) {
        // The interrupt needs a hold: nothing is posted at the press or the release.
        if (pressed) {
          // Called on every cycle while west is held, so the hold is timed against cycle.now
          // rather than by a timer.
          interrupt_hold(cycle);
        } else {
          clear_hold();
        }
        continue;
      }
      // A press the command layer takes blocks the interrupt until west is released.
      hold_blocked_ = pressed;
      hold_start_.reset();
      hold_fired_ = false;
    }
    handle_input(cycle, input, pressed, was);
  }
}

void EngineLoop::interrupt_hold(const Cycle& cycle) {
  if (hold_blocked_) {
    hold_start_.reset();
    hold_fired_ = false;
    return;
  }
  if (!hold_start_) hold_start_ = cycle.now;
  // With the press seen at t=0 and 8 ms cycles, the first cycle at or after 350 ms fires once;
  // hold_fired_ stops further posts until release.
  if (hold_fired_ || cycle.now - *hold_start_ < kInterruptHoldTime) return;
  const ActionResolution resolution =
      resolve(cycle.profile, Layer::Base, ControlInput::West, cycle.adapter_mode, cycle.variant);
  const Status performed = synthesizer_.perform(resolution.binding);
  record(cycle, Layer::Base, resolution, performed);
  hold_fired_ = true;
}

void EngineLoop::handle_input(const Cycle& cycle, ControlInput input, bool pressed, bool was) {
  std::optional<Instant>& deadline = repeat_deadlines_[at(input)];
  if (pressed && !was) {
    const ActionResolution resolution =
        resolve(cycle.profile, cycle.layer, input, cycle.adapter_mode, cycle.variant);
    const Status performed = synthesizer_.perform(resolution.binding);
    record(cycle, cycle.layer, resolution, performed);
    // Only the eight directions get a deadline: the first repeat comes 400 ms after the press.
    if (is_repeatable(input)) deadline = cycle.now + kFirstRepeatDelay;
  } else if (pressed && was) {
    if (!deadline || cycle.now < *deadline) return;
    const ActionResolution resolution =
        resolve(cycle.profile, cycle.layer, input, cycle.adapter_mode, cycle.variant);
    const Status performed = synthesizer_.perform(resolution.binding);
    // Successful repeats add no event, so a held direction does not flood the log; a failed one is
    // still recorded.
    if (!performed) record(cycle, cycle.layer, resolution, performed);
    // The deadline advances from now, not from the old deadline, so a late cycle shifts every
    // following repeat.
    deadline = cycle.now + kRepeatInterval;
  } else if (!pressed && was) {
    deadline.reset();
  }
}

void EngineLoop::scroll(float right_y) {
  const float magnitude = std::fabs(right_y);
  if (magnitude >= kScrollDeadZone) {
    // For example, right_y 0.6 gives travel 0.5, which squared and scaled adds -0.0625 per cycle,
    // so one line goes out every 16 cycles; full deflection gives one line every 4.
    const float travel = (magnitude - kScrollDeadZone) / (1.0f - kScrollDeadZone);
    const float direction = right_y > 0.0f ? 1.0f : -1.0f;
    scroll_accumulator_ += travel * travel * direction * -kScrollLinesPerLoop;
  }
  const std::int32_t lines = whole_lines(scroll_accumulator_);
  if (lines == 0) return;
  if (const Status scrolled = synthesizer_.scroll_lines(lines); !scrolled) {
    std::cerr << "🖱️ " << scrolled.error() << std::endl;
  }
  // Only whole lines are removed, so the fraction carries into later cycles; it is removed even
  // when the scroll failed.
  scroll_accumulator_ -= static_cast<float>(lines);
}

double EngineLoop::hold_progress(const Cycle& cycle, bool west_pressed) const {
  if (cycle.layer != Layer::Base || hold_blocked_ || !west_pressed || !hold_start_) return 0.0;
  const std::chrono::duration<double> held = cycle.now - *hold_start_;
  const std::chrono::duration<double> hold_time = kInterruptHoldTime;
  // Holding for 175 ms gives 0.5; the result is capped at 1 after firing.
  return std::min(1.0, held / hold_time);
}

void EngineLoop::record(const Cycle& cycle, Layer layer, const ActionResolution& resolution,
                        const Status& performed) {
  // A layer shift posts nothing of its own, so it leaves no event.
  if (resolution.action == SemanticAction::LayerShift) return;
  ActionEvent event;
  event.sequence = ++event_counter_;
  event.semantic_action = semantic_action_id(resolution.action);
  // A perform error takes precedence over the resolution's own unavailable reason.
  event.available = performed && resolution.available;
  if (!performed) {
    event.unavailable_reason = performed.error();
  } else if (resolution.unavailable_reason) {
    event.unavailable_reason = std::string(*resolution.unavailable_reason);
  }
  event.profile = profile_id(cycle.profile);
  event.adapter_mode = cycle.adapter_mode;
  event.layer = layer_id(layer);
  event_log_.push_back(std::move(event));
  while (event_log_.size() > kEventLogCapacity) event_log_.pop_front();
}

void EngineLoop::fill_action_fields(ControllerState& state) const {
  // The log is copied into every record, and the exchange publishes new text only when the record
  // differs.
  state.action_events.assign(event_log_.begin(), event_log_.end());
  state.action_sequence = event_counter_;
  if (event_log_.empty()) {
    state.last_action.reset();
    state.last_action_available = false;
    state.last_action_unavailable_reason.reset();
    return;
  }
  const ActionEvent& newest = event_log_.back();
  state.last_action = newest.semantic_action;
  state.last_action_available = newest.available;
  state.last_action_unavailable_reason = newest.unavailable_reason;
}

namespace {

// A pause that a stop request cuts short; false when it was.
class StoppablePause {
 public:
  explicit StoppablePause(std::stop_token stop) : stop_(std::move(stop)) {}
  bool until(MonotonicClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is never true, so the wait ends only at the deadline or on a stop request,
    // which this stop_token overload wakes on.
    wake_.wait_until(lock, stop_, deadline, [] { return false; });
    return !stop_.stop_requested();
  }

 private:
  std::stop_token stop_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

}  // namespace

void run_mapping_engine_until(GamepadContext& gamepad, EngineShared& shared,
                              InputDeviceFactory open_input, const Clock& clock,
                              std::stop_token stop) {
  InputSynthesizer synthesizer(std::move(open_input), clock);
  EngineLoop loop(gamepad, shared, synthesizer, clock);
  StoppablePause pause(stop);
  // A settings update then ends the gamepad wait, so the change applies without waiting for input.
  shared.set_settings_waker([&gamepad] { gamepad.wake(); });
  {
    // Without this, a stop request would wait for input or for the one-hour limit.
    const std::stop_callback wake_on_stop(stop, [&gamepad] { gamepad.wake(); });
    while (!stop.stop_requested()) {
      const auto started = MonotonicClock::now();
      loop.tick();
      if (!loop.needs_time()) gamepad.wait_for_input(kIdleWaitLimit);
      // On the cadence this is the cycle's pause; after a wait it keeps a flood of input from
      // running cycles faster than the cadence.
      if (!pause.until(started + kLoopPause)) break;
    }
  }
  // Cleared before gamepad and loop go out of scope; the setter waits for any wake in progress.
  shared.set_settings_waker(nullptr);
}

void run_mapping_engine(std::unique_ptr<GamepadContext> gamepad,
                        std::shared_ptr<EngineShared> shared, InputDeviceFactory open_input,
                        std::stop_token stop) {
  const SteadyClock clock;
  run_mapping_engine_until(*gamepad, *shared, std::move(open_input), clock, std::move(stop));
}

}  // namespace thumbdeck
