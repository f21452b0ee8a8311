#include "engine/input_synthesizer.h"

namespace thumbdeck {

Result<InputDevice*> InputSynthesizer::ensure_device() {
  if (device_) return device_.get();
  const Instant now = clock_.now();
  if (last_attempt_ && now - *last_attempt_ <= kDeviceRetryInterval) {
    return make_error("Keyboard input is unavailable. Retrying shortly.");
  }
  last_attempt_ = now;
  auto created =
      factory_ ? factory_()
               : Result<std::unique_ptr<InputDevice>>(make_error("no input-synthesis library"));
  if (!created) return make_error("Keyboard input is unavailable: " + created.error());
  device_ = std::move(created).value();
  return device_.get();
}

Status InputSynthesizer::key(const KeyCode& key, KeyDirection direction) {
  TD_TRY_ASSIGN(InputDevice* const device, ensure_device());
  if (auto posted = device->key(key, direction); !posted) {
    return make_error("Keyboard input failed for " + key_name(key) + ": " + posted.error());
  }
  return {};
}

Status InputSynthesizer::perform_chord(const Chord& chord) {
  Status first_error;
  std::size_t pressed = 0;
  for (const Key mod : chord.modifier_list()) {
    Status status = key(KeyCode{mod, 0}, KeyDirection::Press);
    if (!status) {
      first_error = std::move(status);
      break;
    }
    ++pressed;
  }
  if (first_error) first_error = key(chord.key, KeyDirection::Click);
  while (pressed > 0) {
    --pressed;
    Status status = key(KeyCode{chord.modifiers[pressed], 0}, KeyDirection::Release);
    if (!status && first_error) first_error = std::move(status);
  }
  return first_error;
}

Status InputSynthesizer::perform(const Binding& binding) {
  for (const Chord& chord : binding.chord_list()) {
    TD_TRY(perform_chord(chord));
  }
  return {};
}

Status InputSynthesizer::scroll_lines(int lines) {
  TD_TRY_ASSIGN(InputDevice* const device, ensure_device());
  if (auto posted = device->scroll_lines(lines); !posted) {
    return make_error("Controller scrolling failed: " + posted.error());
  }
  return {};
}

}  // namespace thumbdeck
