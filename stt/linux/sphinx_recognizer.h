// Linux speech recognizer: PocketSphinx (Debian's 5prealpha, the ps_decoder_t API) with the
// American English model of `pocketsphinx-en-us`, fully on the device.
//
// One decoder, owned by one decoding thread, serves every task in turn; captured audio waits in
// its request until the decoder takes it, so nothing is lost while the model loads or while a
// previous task finishes. Partial hypotheses are posted to the main queue as the audio is
// decoded, the final one after the request's audio has ended.
//
// Lacks, next to the macOS recognizer: punctuation and capitalisation (the text is lower case
// words), and a confidence-based "no speech" error: silence ends with an empty final text.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "stt/main_queue.h"
#include "stt/speech_platform.h"

namespace thumbdeck::stt {

// The model files, laid out as Debian's `pocketsphinx-en-us` lays them out.
struct SphinxModel {
  std::filesystem::path acoustic_model;  // directory: "<dir>/en-us"
  std::filesystem::path language_model;  // "<dir>/en-us.lm.bin"
  std::filesystem::path dictionary;      // "<dir>/cmudict-en-us.dict"
};

// A model folder of the user's own, PocketSphinx's or a neural one (see stt/main.cpp).
inline constexpr const char* kModelDirVariable = "THUMBDECK_STT_MODEL_DIR";
inline constexpr const char* kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";

// The model in `dir`; nothing when one of its files is missing.
std::optional<SphinxModel> find_sphinx_model(const std::filesystem::path& dir);


// Loads the model on its own decoding thread (the first start may wait for it; its audio is
// kept meanwhile). Results are delivered through `post_main`.
std::unique_ptr<SpeechRecognizer> make_sphinx_recognizer(SphinxModel model, PostToMain post_main);

}  // namespace thumbdeck::stt
