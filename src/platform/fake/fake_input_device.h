// Recording input-synthesis device for fast tests: every post is appended to a shared log
// with a test-set time stamp, and creation, key and scroll failures can be scripted.
// Implements every InputDevice operation; posts nothing anywhere. Like a real device it
// releases the keys it still holds down when it is destroyed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_device.h"

namespace thumbdeck {

struct FakeInput {
  enum class Kind { Key, Move, Click, Scroll, Text };
  Kind kind = Kind::Key;
  std::int64_t stamp = 0;  // FakeInputState::stamp at the time of the post
  KeyCode key{};
  KeyDirection direction = KeyDirection::Click;
  int dx = 0, dy = 0;
  MouseButton button = MouseButton::Left;
  int lines = 0;
  std::string text;
};

struct FakeInputState {
  std::vector<FakeInput> posted;
  std::int64_t stamp = 0;     // set by the test, e.g. to the scripted time in milliseconds
  int creation_attempts = 0;  // calls of the factory
  int live_devices = 0;
  // When set, creating a device fails with this text.
  std::optional<std::string> creation_error;
  // When it returns a text, that key operation fails with it and posts nothing.
  std::function<std::optional<std::string>(const KeyCode&, KeyDirection)> key_error;
  std::optional<std::string> scroll_error;
};

class FakeInputDevice final : public InputDevice {
 public:
  explicit FakeInputDevice(std::shared_ptr<FakeInputState> state) : state_(std::move(state)) {
    ++state_->live_devices;
  }
  ~FakeInputDevice() override {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) append_key(*it, KeyDirection::Release);
    --state_->live_devices;
  }
  FakeInputDevice(const FakeInputDevice&) = delete;
  FakeInputDevice& operator=(const FakeInputDevice&) = delete;

  Status key(const KeyCode& key, KeyDirection direction) override {
    if (state_->key_error) {
      if (auto error = state_->key_error(key, direction)) return make_error(*error);
    }
    append_key(key, direction);
    if (direction == KeyDirection::Press) held_.push_back(key);
    if (direction == KeyDirection::Release) {
      const auto it = std::find(held_.begin(), held_.end(), key);
      if (it != held_.end()) held_.erase(it);
    }
    return {};
  }
  Status move_pointer(int dx, int dy) override {
    FakeInput input = stamped(FakeInput::Kind::Move);
    input.dx = dx;
    input.dy = dy;
    state_->posted.push_back(std::move(input));
    return {};
  }
  Status click(MouseButton button) override {
    FakeInput input = stamped(FakeInput::Kind::Click);
    input.button = button;
    state_->posted.push_back(std::move(input));
    return {};
  }
  Status scroll_lines(int lines) override {
    if (state_->scroll_error) return make_error(*state_->scroll_error);
    FakeInput input = stamped(FakeInput::Kind::Scroll);
    input.lines = lines;
    state_->posted.push_back(std::move(input));
    return {};
  }
  Status type_text(std::string_view utf8) override {
    FakeInput input = stamped(FakeInput::Kind::Text);
    input.text = std::string(utf8);
    state_->posted.push_back(std::move(input));
    return {};
  }

 private:
  FakeInput stamped(FakeInput::Kind kind) const {
    FakeInput input;
    input.kind = kind;
    input.stamp = state_->stamp;
    return input;
  }
  void append_key(const KeyCode& key, KeyDirection direction) {
    FakeInput input = stamped(FakeInput::Kind::Key);
    input.key = key;
    input.direction = direction;
    state_->posted.push_back(std::move(input));
  }

  std::shared_ptr<FakeInputState> state_;
  std::vector<KeyCode> held_;
};

// A factory that counts attempts and fails while `creation_error` is set.
inline InputDeviceFactory fake_input_factory(std::shared_ptr<FakeInputState> state) {
  return [state]() -> Result<std::unique_ptr<InputDevice>> {
    ++state->creation_attempts;
    if (state->creation_error) return make_error(*state->creation_error);
    return std::unique_ptr<InputDevice>(std::make_unique<FakeInputDevice>(state));
  };
}

}  // namespace thumbdeck
