// The speech helper's protocol core: the capture states and their messages, on the main queue.
//
// States follow from the fields: idle (not listening, no request or task), authorizing (waiting
// for an authorization answer), capturing (listening, engine running, request and task
// present), finishing (stop sent, the task still running). Only `listening` guards "start": a
// start while authorizing or finishing begins a new authorization and capture, and whichever
// task reports a final result or an error ends the capture that is current at that moment.
// A "stop" while authorizing ends that authorization's capture before it begins: the answer,
// when it comes, starts nothing (a refusal is still reported, as news about permission).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stt/main_queue.h"
#include "stt/message_writer.h"
#include "stt/speech_platform.h"

namespace thumbdeck::stt {

class Dictation {
 public:
  // `post_main` hands a job to the main queue; every member below runs there.
  Dictation(SpeechPlatform platform, MessageSink& out, PostToMain post_main);
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  void start();
  void stop();
  bool listening() const { return listening_; }
  // After a "stop" of a running capture, until its final result or error has been written.
  bool finishing() const { return !listening_ && task_ != nullptr; }
  // Runs `done` once the capture that is finishing now has ended (after its "stopped"), or at
  // once when none is finishing.
  void after_finishing(Job done);

 private:
  // True while the "start" numbered `word` is the last start or stop received.
  bool still_wanted(std::uint64_t word) const { return word == last_word_; }
  void request_mic_then_capture(std::uint64_t word);
  void begin_capture();
  void handle_result(const std::optional<RecognitionResult>& result,
                     const std::optional<std::string>& error);
  void handle_audio_failure(std::uint64_t capture, const std::string& description);
  void teardown();
  void status(std::string_view state) { out_.emit("status", "state", state); }

  SpeechPlatform platform_;
  MessageSink& out_;
  PostToMain post_main_;
  std::shared_ptr<RecognitionRequest> request_;
  std::shared_ptr<RecognitionTask> task_;
  bool listening_ = false;
  std::uint64_t capture_ = 0;  // counts captures, so a late audio failure ends only its own
  // Counts the starts that ask for authorization and the stops that cancel them; an answer
  // begins a capture only for the last of them.
  std::uint64_t last_word_ = 0;
  Job after_finishing_;
  // Held weakly by callbacks, so none of them reaches a destroyed object.
  std::shared_ptr<Dictation*> self_ = std::make_shared<Dictation*>(this);
};

}  // namespace thumbdeck::stt
