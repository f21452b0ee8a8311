// Scripted stand-ins for the speech helper's platform: a recognizer whose results the test
// delivers, an audio engine that can refuse to start or break while running, and authorization
// answers chosen per test.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stt/speech_platform.h"

namespace thumbdeck::stt::testing {

struct FakeRequest final : RecognitionRequest {
  void append_audio(std::span<const std::int16_t> samples) override {
    samples_seen += samples.size();
  }
  void end_audio() override { ended = true; }
  std::size_t samples_seen = 0;
  bool ended = false;
};

struct FakeTask final : RecognitionTask {
  explicit FakeTask(ResultHandler h) : handler(std::move(h)) {}
  void cancel() override { canceled = true; }
  ResultHandler handler;
  bool canceled = false;
};

class FakeRecognizer final : public SpeechRecognizer {
 public:
  bool available = true;
  std::vector<std::shared_ptr<FakeRequest>> requests;
  std::vector<std::shared_ptr<FakeTask>> tasks;

  bool is_available() const override { return available; }
  bool supports_on_device_recognition() const override { return true; }
  std::shared_ptr<RecognitionRequest> make_request(bool, bool) override {
    requests.push_back(std::make_shared<FakeRequest>());
    return requests.back();
  }
  std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest>,
                                              ResultHandler handler) override {
    tasks.push_back(std::make_shared<FakeTask>(std::move(handler)));
    return tasks.back();
  }
  // Calls the handler of task `index` (counted from the first) unless it was canceled.
  void deliver(std::size_t index, std::optional<RecognitionResult> result,
               std::optional<std::string> error) {
    const auto& task = tasks.at(index);
    if (!task->canceled) task->handler(result, error);
  }
};

class FakeAudioEngine final : public AudioEngine {
 public:
  std::optional<std::string> start_error;  // the next start fails with this text
  bool running = false;
  int taps_refused = 0;

  Status install_tap(AudioTap tap) override {
    if (tap_) {
      ++taps_refused;
      return Error{"a tap is already installed"};
    }
    tap_ = std::move(tap);
    return {};
  }
  void remove_tap() override { tap_ = nullptr; }
  Status start(std::function<void(std::string)> on_failure) override {
    if (start_error) {
      std::string text = *start_error;
      start_error.reset();
      return Error{text};
    }
    on_failure_ = std::move(on_failure);
    running = true;
    return {};
  }
  void stop() override { running = false; }
  bool is_running() const override { return running; }

  bool has_tap() const { return static_cast<bool>(tap_); }
  void feed(std::size_t samples) {
    std::vector<std::int16_t> audio(samples, 0);
    if (tap_) tap_(audio);
  }
  // The failure callback of the latest start, as the capture thread would call it.
  void break_capture(const std::string& description) { on_failure_(description); }
  std::function<void(std::string)> failure_callback() const { return on_failure_; }

 private:
  AudioTap tap_;
  std::function<void(std::string)> on_failure_;
};

class FakeAuthorizer final : public Authorizer {
 public:
  SpeechAuthorization speech = SpeechAuthorization::Authorized;
  MicrophoneAuthorization microphone = MicrophoneAuthorization::Authorized;
  bool grant_when_asked = true;
  int microphone_prompts = 0;
  // Keeps the prompt open: the test answers it later through `answer_prompt`.
  bool hold_prompt = false;
  std::function<void(bool)> open_prompt;

  void request_speech_authorization(std::function<void(SpeechAuthorization)> done) override {
    done(speech);
  }
  MicrophoneAuthorization microphone_status() override { return microphone; }
  void request_microphone_access(std::function<void(bool)> done) override {
    ++microphone_prompts;
    if (hold_prompt) {
      open_prompt = std::move(done);
      return;
    }
    done(grant_when_asked);
  }
  void answer_prompt(bool granted) { std::exchange(open_prompt, nullptr)(granted); }
};

}  // namespace thumbdeck::stt::testing
