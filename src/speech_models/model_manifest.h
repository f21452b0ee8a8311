// A speech model's folder and the manifest that vouches for it.
//
// A model the app downloaded lives in its own folder with the archive's expected files side by
// side and a manifest, "thumbdeck-model.json", naming each file with its role for the
// recognizer, its size, SHA-256 digest and modification time. The app writes the manifest once
// the download is verified; the speech helper checks it before every load, and nothing that
// fails the check is handed to the recognizer library, which does not survive damaged files.
//
// Manifest format (version 1):
//   {"version": 1, "id": "<catalogue id>", "kind": "moonshine" | "transducer",
//    "files": [{"role": "encoder", "name": "encode.int8.onnx", "size": 123,
//               "sha256": "<64 lower-case hex digits>", "mtimeNs": 1700000000000000000}, ...]}
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace thumbdeck::speech_models {

// The two families of neural models the helper runs: Moonshine (decodes a whole utterance) and
// streaming transducers (Zipformer: decodes as the audio arrives).
enum class ModelKind { Moonshine, Transducer };

std::string_view kind_name(ModelKind kind);
std::optional<ModelKind> parse_kind(std::string_view name);

// The roles a model of `kind` must have a file for, in a fixed order:
//   moonshine:  "preprocessor", "encoder", "uncachedDecoder", "cachedDecoder", "tokens"
//   transducer: "encoder", "decoder", "joiner", "tokens"
std::span<const std::string_view> roles_of(ModelKind kind);

inline constexpr std::string_view kManifestName = "thumbdeck-model.json";
// A manifest names a handful of files; anything larger is not one.
inline constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;

struct ModelFile {
  std::string role;
  std::string name;  // a plain file name inside the model folder: no '/', not "." or ".."
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
  std::int64_t mtime_ns = 0;
};

struct ModelManifest {
  std::string id;
  ModelKind kind = ModelKind::Moonshine;
  std::vector<ModelFile> files;

  // The file that plays `role`, or nothing.
  const ModelFile* file_for(std::string_view role) const;
};

// True for a name that stays inside a folder: not empty, no '/', no NUL, not "." or "..".
bool is_plain_file_name(std::string_view name);

// The SHA-256 digest of a regular file, as lower-case hex (never follows a link).
Result<std::string> sha256_of_file(const std::filesystem::path& file);

// A file of the model folder as it is on disk now: size, digest and modification time. The file
// must be a regular file (not a link) owned by this user.
Result<ModelFile> describe_file(const std::filesystem::path& dir, std::string role,
                                std::string name);

// Reads and checks the manifest's form (every role of its kind present once, plain names, hex
// digests); says nothing yet about the files themselves.
Result<ModelManifest> read_manifest(const std::filesystem::path& dir);

// The manifest as JSON text, and written atomically into `dir`.
std::string manifest_text(const ModelManifest& manifest);
Status write_manifest(const std::filesystem::path& dir, const ModelManifest& manifest);

// Checks a model folder before a load: the manifest, then every file it names is a regular
// file of this user with the recorded size; a file whose size or modification time differs
// from the record is hashed again and must match the digest. The error names the damaged file
// in a sentence for the user ("The speech model is damaged: encode.int8.onnx …").
Result<ModelManifest> verify_model(const std::filesystem::path& dir);

}  // namespace thumbdeck::speech_models
