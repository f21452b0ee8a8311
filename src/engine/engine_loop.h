// The mapping engine loop. Once per cycle it takes the gamepad library's events, rebuilds the
// controller record, copies the engine settings, turns input edges into actions and posts
// their keys, holds the west button's interrupt timing, repeats held directions, scrolls with
// the right stick, and publishes the record with the action log. The gamepad, the clock and
// the input device are handed in, so a test can script every frame.
//
// The thread that runs the loop does not run it on a clock when nothing needs one: while no
// held direction waits for its repeat, no interrupt hold is timing and the right stick is not
// scrolling, it blocks in the gamepad library's wait until a controller reports something, a
// controller is plugged in or out, a command changes the settings or the thread is asked to
// stop, and then runs a cycle at once. While something needs time the 8 ms cadence runs as it
// always has. A flood of input never runs cycles closer than 8 ms apart (125 Hz).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>

#include "engine/clock.h"
#include "engine/controller_state.h"
#include "engine/engine_shared.h"
#include "engine/input_synthesizer.h"
#include "engine/vocabulary.h"
#include "platform/gamepad.h"
#include "platform/input_device.h"

namespace thumbdeck {

inline constexpr std::chrono::milliseconds kLoopPause{8};
// The longest single wait while idle; the wait ends sooner on anything that matters, so this
// only bounds one call into the library.
inline constexpr std::chrono::milliseconds kIdleWaitLimit{std::chrono::hours(1)};
inline constexpr std::chrono::milliseconds kFirstRepeatDelay{400};
inline constexpr std::chrono::milliseconds kRepeatInterval{70};
inline constexpr std::chrono::milliseconds kInterruptHoldTime{350};
inline constexpr std::size_t kEventLogCapacity = 32;
inline constexpr float kScrollDeadZone = 0.2f;
inline constexpr float kScrollLinesPerLoop = 0.25f;

// The four D-pad directions and the four left-stick directions repeat while held.
bool is_repeatable(ControlInput input);

class EngineLoop {
 public:
  EngineLoop(GamepadContext& gamepad, EngineShared& shared, InputSynthesizer& synthesizer,
             const Clock& clock)
      : gamepad_(gamepad), shared_(shared), synthesizer_(synthesizer), clock_(clock) {}

  // One cycle, without the pause.
  void tick();

  // Whether the next cycle must come on the clock rather than on input: a held direction
  // waits for its repeat, the interrupt hold is timing, or the right stick is scrolling.
  bool needs_time() const;

 private:
  // The settings fields one cycle uses, copied under the settings lock.
  struct LoopSettings {
    bool enabled;
    Profile active_profile;
    TerminalVariant terminal_variant;
    AdapterMode adapter_mode;  // the active profile's
    InputTuning tuning;
  };

  // What one cycle works with once the controller and the settings have been read.
  struct Cycle {
    Profile profile;
    TerminalVariant variant;
    AdapterMode adapter_mode;
    Layer layer;
    Instant now;
  };

  void drain_events();
  std::optional<GamepadReading> first_controller();
  void clear_hold();
  void process_inputs(const Cycle& cycle, const ControlFlags& flags);
  void interrupt_hold(const Cycle& cycle);
  void handle_input(const Cycle& cycle, ControlInput input, bool pressed, bool was);
  void scroll(float right_y);
  double hold_progress(const Cycle& cycle, bool west_pressed) const;
  void record(const Cycle& cycle, Layer layer, const ActionResolution& resolution,
              const Status& performed);
  void fill_action_fields(ControllerState& state) const;

  GamepadContext& gamepad_;
  EngineShared& shared_;
  InputSynthesizer& synthesizer_;
  const Clock& clock_;

  ControlFlags previous_flags_{};
  std::optional<Profile> previous_profile_;
  std::array<std::optional<Instant>, kControlInputCount> repeat_deadlines_{};
  std::optional<Instant> hold_start_;
  bool hold_fired_ = false;
  bool hold_blocked_ = false;
  float scroll_accumulator_ = 0.0f;
  bool scrolling_ = false;  // the last cycle's right stick was past the scroll dead zone
  std::deque<ActionEvent> event_log_;
  std::uint64_t event_counter_ = 0;
  // The record published one loop earlier, handed back by the swap and rebuilt in place.
  ControllerState spare_;
};

// Runs the loop on the calling thread until `stop` is requested: on the 8 ms cadence while the
// loop needs time, else waiting for input (see above). A stop request ends any wait or pause at
// once. The input device is created through `open_input` at the first post. While it runs,
// settings changes made through `shared` wake it.
void run_mapping_engine_until(GamepadContext& gamepad, EngineShared& shared,
                              InputDeviceFactory open_input, const Clock& clock,
                              std::stop_token stop);

// The body of the engine thread: owns the gamepad context, runs the loop on the monotonic
// clock until `stop` is requested, and closes the library on the same thread.
void run_mapping_engine(std::unique_ptr<GamepadContext> gamepad,
                        std::shared_ptr<EngineShared> shared, InputDeviceFactory open_input,
                        std::stop_token stop);

}  // namespace thumbdeck
