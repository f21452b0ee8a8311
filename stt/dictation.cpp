/*
 * Carries a start through speech authorization, then microphone access, then capture: the tap
 * feeds the request, the engine and recognition task start, and results come back as "partial" and
 * "final" messages until a final or an error reaches teardown. Every asynchronous answer is posted
 * to the main queue and checked there, through the weak self_ and against last_word_ or capture_,
 * so an answer for an outdated start or capture does nothing.
 */
#include "stt/dictation.h"

#include <utility>

namespace thumbdeck::stt {

Dictation::Dictation(SpeechPlatform platform, MessageSink& out, PostToMain post_main)
    : platform_(std::move(platform)), out_(out), post_main_(std::move(post_main)) {}

void Dictation::start() {
  if (listening_) return;
  if (!platform_.recognizer || !platform_.recognizer->is_available()) {
    status("unavailable");
    return;
  }
  // Start then stop gives word 1, then last_word_ 2: the authorization answer for word 1 then
  // begins no capture.
  const std::uint64_t word = ++last_word_;
  std::weak_ptr<Dictation*> weak = self_;
  platform_.authorizer->request_speech_authorization(
      [weak, word, post = post_main_](SpeechAuthorization answer) {
        post([weak, word, answer] {
          const auto self = weak.lock();
          if (!self) return;
          switch (answer) {
            case SpeechAuthorization::Authorized:
              if ((*self)->still_wanted(word)) (*self)->request_mic_then_capture(word);
              break;
            case SpeechAuthorization::Denied:
              (*self)->status("denied");
              break;
            default:
              (*self)->status("unavailable");
              break;
          }
        });
      });
}

void Dictation::request_mic_then_capture(std::uint64_t word) {
  switch (platform_.authorizer->microphone_status()) {
    case MicrophoneAuthorization::Authorized:
      begin_capture();
      return;
    // Only this branch asks and waits; a grant still has to pass still_wanted, but a refusal is
    // reported for any word.
    case MicrophoneAuthorization::NotDetermined: {
      std::weak_ptr<Dictation*> weak = self_;
      platform_.authorizer->request_microphone_access(
          [weak, word, post = post_main_](bool granted) {
            post([weak, word, granted] {
              const auto self = weak.lock();
              if (!self) return;
              if (granted) {
                if ((*self)->still_wanted(word)) (*self)->begin_capture();
              } else {
                (*self)->status("denied");
              }
            });
          });
      return;
    }
    case MicrophoneAuthorization::Denied:
    case MicrophoneAuthorization::Restricted:
      status("denied");
      return;
  }
}

void Dictation::begin_capture() {
  SpeechRecognizer* recognizer = platform_.recognizer.get();
  if (recognizer == nullptr || listening_) return;

  auto request = recognizer->make_request(/*report_partial_results=*/true,
                                          recognizer->supports_on_device_recognition());
  // Kept so stop can end the audio; the tap's lambda holds its own shared pointer to the same
  // request.
  request_ = request;
  const Status tapped = platform_.audio->install_tap(
      [request](std::span<const std::int16_t> samples) { request->append_audio(samples); });
  // A refused tap can only mean one is still installed; the start below then reports the state.
  (void)tapped;

  const std::uint64_t capture = ++capture_;
  std::weak_ptr<Dictation*> weak = self_;
  const Status started =
      platform_.audio->start([weak, capture, post = post_main_](std::string description) {
        post([weak, capture, description = std::move(description)] {
          if (const auto self = weak.lock()) (*self)->handle_audio_failure(capture, description);
        });
      });
  // teardown removes the tap installed above and writes "stopped" after the error.
  if (!started) {
    out_.emit("error", "message", "audio engine failed: " + started.error());
    teardown();
    return;
  }
  listening_ = true;
  status("listening");
  task_ = recognizer->start_task(request, [weak](const std::optional<RecognitionResult>& result,
                                                 const std::optional<std::string>& error) {
    if (const auto self = weak.lock()) (*self)->handle_result(result, error);
  });
}

void Dictation::handle_result(const std::optional<RecognitionResult>& result,
                              const std::optional<std::string>& error) {
  // A final, or a result that carries an error, ends the capture after its text is written; an
  // error alone ends it with only "stopped", no error text.
  if (result) {
    out_.emit(result->is_final ? "final" : "partial", "text", result->text);
    if (error || result->is_final) teardown();
  } else if (error) {
    teardown();
  }
}

// The capture broke while running (the audio server went away, the source vanished): the same
// messages as an engine that failed to start.
void Dictation::handle_audio_failure(std::uint64_t capture, const std::string& description) {
  if (capture != capture_ || !listening_) return;
  out_.emit("error", "message", "audio engine failed: " + description);
  teardown();
}

void Dictation::stop() {
  // Also taken while a stopped capture is finishing; the empty "final" answers this stop without
  // touching that capture.
  if (!listening_) {
    // A capture still waiting for its authorization answers never starts: no audio is taken
    // after a stop, however late the answer arrives.
    ++last_word_;
    out_.emit("final", "text", "");
    return;
  }
  // The task is kept: ending the audio lets the recognizer deliver the final, whose handle_result
  // then calls teardown.
  if (platform_.audio->is_running()) {
    platform_.audio->stop();
    platform_.audio->remove_tap();
  }
  if (request_) request_->end_audio();
  listening_ = false;
}

// A second call while finishing replaces the stored job.
void Dictation::after_finishing(Job done) {
  if (!finishing()) {
    done();
    return;
  }
  after_finishing_ = std::move(done);
}

void Dictation::teardown() {
  if (platform_.audio->is_running()) platform_.audio->stop();
  platform_.audio->remove_tap();
  if (task_) task_->cancel();
  request_.reset();
  task_.reset();
  listening_ = false;
  status("stopped");
  // The slot is cleared before the job runs, so it runs at most once.
  if (after_finishing_) std::exchange(after_finishing_, nullptr)();
}

}  // namespace thumbdeck::stt
