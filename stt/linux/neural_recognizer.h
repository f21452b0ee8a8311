// Linux neural speech recognizer: sherpa-onnx (stt/sherpa, pinned) with a Moonshine model
// (decodes a whole utterance: while the capture runs, a partial from the audio so far about
// once a second; the final from one decode after the end) or a streaming transducer (decodes
// as the audio arrives: partials as it goes, the final once the audio has ended).
//
// The model is checked and loaded on a thread of its own from start-up on, so "ready" is not
// held up; a capture started meanwhile keeps its audio and is decoded once the model is ready.
// A model that fails its check or its load is never used again: the helper writes an "error"
// with the reason and {"type":"recognizer","model":"pocketsphinx"}, and every capture from then
// on (the waiting ones included) goes to the basic recognizer `make_fallback` makes.
#pragma once

#include <functional>
#include <memory>

#include "stt/main_queue.h"
#include "stt/message_writer.h"
#include "stt/models/neural_model.h"
#include "stt/speech_platform.h"

namespace thumbdeck::stt {

// The "recognizer" message's value for the basic recognizer.
inline constexpr const char* kBasicRecognizerLabel = "pocketsphinx";

// The helper's own command line for a trial load: "thumbdeck-stt --probe-model <dir>" loads
// the publisher-layout model in <dir> and exits 0, or 1 when the library refuses it.
inline constexpr const char* kProbeModelOption = "--probe-model";

using MakeFallback = std::function<std::unique_ptr<SpeechRecognizer>()>;

// Writes {"type":"recognizer","model":<model.label>} through the main queue at once (so it
// follows "ready"), then loads: a managed model after `verify_model`, a model of the user's own
// after `check_publisher_model` and a trial load in a child process.
std::unique_ptr<SpeechRecognizer> make_neural_recognizer(NeuralModel model, PostToMain post_main,
                                                         MessageSink& out,
                                                         MakeFallback make_fallback);

// The child's side of the trial load: the exit status, for std::_Exit (the loaded model is
// never released).
int probe_model(const std::filesystem::path& dir);

}  // namespace thumbdeck::stt
