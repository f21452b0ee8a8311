// The engine's own input-synthesis handle. The device is created lazily at the first post and
// kept for the life of the engine; a failed creation is retried only when more than two
// seconds have passed since the last attempt, so an unavailable input facility costs at most
// one attempt every two seconds however fast the controller is used.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "engine/clock.h"
#include "engine/vocabulary.h"
#include "platform/input_device.h"

namespace thumbdeck {

inline constexpr std::chrono::seconds kDeviceRetryInterval{2};

class InputSynthesizer {
 public:
  InputSynthesizer(InputDeviceFactory factory, const Clock& clock)
      : factory_(std::move(factory)), clock_(clock) {}

  // Press, release or click one key. Errors: the unavailability text, or
  // "Keyboard input failed for {key}: {error}".
  Status key(const KeyCode& key, KeyDirection direction);

  // Posts a chord or sequence; engine-handled and none post nothing. Returns the first error:
  // a failed modifier press skips the key, pressed modifiers are always released in reverse
  // order, and a sequence stops at the first failing chord.
  Status perform(const Binding& binding);

  // One wheel event of n lines (negative toward the top of the content). Errors: the
  // unavailability text, or "Controller scrolling failed: {error}".
  Status scroll_lines(int lines);

  bool has_device() const { return device_ != nullptr; }

 private:
  Result<InputDevice*> ensure_device();
  Status perform_chord(const Chord& chord);

  InputDeviceFactory factory_;
  const Clock& clock_;
  std::unique_ptr<InputDevice> device_;
  std::optional<Instant> last_attempt_;
};

}  // namespace thumbdeck
