// The platform operations the dictation core needs, behind small interfaces: a speech
// recognizer with streaming requests, an audio engine with one tap, and the two authorization
// questions. The core holds no platform header; Linux fills these with PulseAudio and
// PocketSphinx (`stt/linux`), tests with scripted fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"

namespace thumbdeck::stt {

// Captured audio reaches the recognizer as 16 kHz mono signed 16-bit samples.
inline constexpr int kSampleRate = 16000;
using AudioTap = std::function<void(std::span<const std::int16_t> samples)>;

// One capture's audio on its way to the recognizer. Appending happens on the capture thread.
class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  virtual void append_audio(std::span<const std::int16_t> samples) = 0;
  // No more audio: the recognizer finishes with a final result or an error.
  virtual void end_audio() = 0;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // After this the task's handler is not called again.
  virtual void cancel() = 0;
};

struct RecognitionResult {
  std::string text;
  bool is_final = false;
};

// Called zero or more times, on the main queue, with a result, an error, both or neither.
using ResultHandler = std::function<void(const std::optional<RecognitionResult>& result,
                                         const std::optional<std::string>& error)>;

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool is_available() const = 0;
  virtual bool supports_on_device_recognition() const = 0;
  virtual std::shared_ptr<RecognitionRequest> make_request(bool report_partial_results,
                                                           bool requires_on_device) = 0;
  virtual std::shared_ptr<RecognitionTask> start_task(std::shared_ptr<RecognitionRequest> request,
                                                      ResultHandler handler) = 0;
};

// The microphone side: one tap, then start and stop.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  // Fails when a tap is already installed: the input takes one.
  virtual Status install_tap(AudioTap tap) = 0;
  virtual void remove_tap() = 0;
  // Starts capturing into the tap. The error text is the system's description of the failure.
  // `on_failure` is called at most once, on any thread, if the running capture breaks later.
  virtual Status start(std::function<void(std::string)> on_failure) = 0;
  // Stops capturing; never waits on the audio source.
  virtual void stop() = 0;
  virtual bool is_running() const = 0;
};

enum class SpeechAuthorization { NotDetermined, Denied, Restricted, Authorized, Unknown };
enum class MicrophoneAuthorization { NotDetermined, Restricted, Denied, Authorized };

class Authorizer {
 public:
  virtual ~Authorizer() = default;
  // Calls back once, on any thread.
  virtual void request_speech_authorization(std::function<void(SpeechAuthorization)> done) = 0;
  virtual MicrophoneAuthorization microphone_status() = 0;
  // Calls back once, on any thread, with whether access was granted.
  virtual void request_microphone_access(std::function<void(bool)> done) = 0;
};

struct SpeechPlatform {
  std::unique_ptr<SpeechRecognizer> recognizer;  // none: no recognizer for American English
  std::unique_ptr<AudioEngine> audio;
  std::unique_ptr<Authorizer> authorizer;
};

}  // namespace thumbdeck::stt
