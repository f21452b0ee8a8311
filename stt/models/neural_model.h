// Which neural model the speech helper is to run, and the checks it passes before the
// recognizer library sees it.
//
// Two sources: a folder the app manages ("--model <dir>": the archive's files plus the
// manifest, verified against the manifest's sizes and digests), and a folder of the user's own
// ($THUMBDECK_STT_MODEL_DIR: the files as the publisher's archive holds them, found by their
// names, used without checksums). The user's folder is checked for what can be checked without
// the library: every expected file present, regular and whole, and the metadata the runtime
// requires; and its first load is tried in a child process, since a model that passes all that
// can still end the process that loads it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/result.h"
#include "speech_models/model_manifest.h"

namespace thumbdeck::stt {

// The recognizer value of a neural model from $THUMBDECK_STT_MODEL_DIR.
inline constexpr const char* kCustomModelLabel = "custom";

struct NeuralModel {
  std::filesystem::path dir;
  speech_models::ModelKind kind = speech_models::ModelKind::Moonshine;
  std::map<std::string, std::filesystem::path> files;  // role (as in the manifest) -> file
  std::string label;                                   // the catalogue id, or kCustomModelLabel
  bool vouched = false;  // checked against a manifest's digests: no trial load needed

  const std::filesystem::path& file(const std::string& role) const { return files.at(role); }
};

// A managed folder's model as its manifest names it (the manifest's form only; `verify_model`
// checks the files).
Result<NeuralModel> read_managed_model(const std::filesystem::path& dir);

// A model in the publisher's layout in `dir`, found by its file names, int8 files preferred:
//   moonshine:  preprocess.onnx, encode*.onnx, uncached_decode*.onnx, cached_decode*.onnx,
//               tokens.txt
//   transducer: encoder*.onnx, decoder*.onnx, joiner*.onnx, tokens.txt
// Nothing when the folder holds no file of either kind's own (Moonshine: preprocess.onnx or a
// decoder; transducer: an encoder, decoder or joiner).
// A folder that holds one of them with a file missing is still returned; the check says which.
std::optional<NeuralModel> find_publisher_model(const std::filesystem::path& dir);

// The checks without the library: each file present, regular and not empty; each ONNX file one
// whole message with a graph; for a transducer, the metadata its runtime requires. The error is
// a sentence for the user naming the folder and the file.
Status check_publisher_model(const NeuralModel& model);

}  // namespace thumbdeck::stt
