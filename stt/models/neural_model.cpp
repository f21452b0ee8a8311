#include "stt/models/neural_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/posix/file_descriptor.h"
#include "stt/models/onnx_file.h"

namespace thumbdeck::stt {
namespace {

using speech_models::ModelKind;

// A folder with more entries than this is not a model folder; the listing stops there.
constexpr std::size_t kMaxFolderEntries = 4096;
// tokens.txt of the models the helper runs is tens of kilobytes.
constexpr std::uint64_t kMaxTokensBytes = 16 << 20;

struct RolePattern {
  std::string_view role;
  std::string_view prefix;  // the whole name when `exact`
  bool exact;
};

constexpr std::array<RolePattern, 5> kMoonshineLayout = {{
    {"preprocessor", "preprocess.onnx", true},
    {"encoder", "encode", false},
    {"uncachedDecoder", "uncached_decode", false},
    {"cachedDecoder", "cached_decode", false},
    {"tokens", "tokens.txt", true},
}};
constexpr std::array<RolePattern, 4> kTransducerLayout = {{
    {"encoder", "encoder", false},
    {"decoder", "decoder", false},
    {"joiner", "joiner", false},
    {"tokens", "tokens.txt", true},
}};

// What the streaming transducer's runtime reads from the encoder of a Zipformer2 model, and
// from every transducer's decoder; a missing key ends the process that loads it.
constexpr std::array<std::string_view, 9> kZipformer2EncoderKeys = {
    "encoder_dims",       "query_head_dims",    "value_head_dims",  "num_heads",
    "num_encoder_layers", "cnn_module_kernels", "left_context_len", "T",
    "decode_chunk_len"};
constexpr std::array<std::string_view, 2> kDecoderKeys = {"vocab_size", "context_size"};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (names.size() == kMaxFolderEntries) break;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file for `pattern` among `names`: the int8 one when there is one, else the first.
std::optional<std::string> pick(const std::vector<std::string>& names, const RolePattern& pattern) {
  if (pattern.exact) {
    const bool present = std::binary_search(names.begin(), names.end(), pattern.prefix);
    return present ? std::optional<std::string>(std::string(pattern.prefix)) : std::nullopt;
  }
  std::optional<std::string> first;
  for (const std::string& name : names) {
    if (!name.starts_with(pattern.prefix) || !ends_with(name, ".onnx")) continue;
    if (ends_with(name, ".int8.onnx")) return name;
    if (!first) first = name;
  }
  return first;
}

std::string unusable(const NeuralModel& model, const std::string& what) {
  return "The speech model in " + model.dir.string() + " cannot be used: " + what + ".";
}

// tokens.txt: a regular, non-empty file of this user's or the system's, of a sane size, opened
// without blocking.
Status check_tokens(const std::filesystem::path& file) {
  std::uint64_t size = 0;
  TD_TRY(open_model_input(file, kMaxTokensBytes, "a token list", size));
  return {};
}

template <std::size_t N>
Status require_keys(const OnnxFacts& facts, const std::array<std::string_view, N>& keys) {
  for (const std::string_view key : keys) {
    const auto it = facts.metadata.find(std::string(key));
    if (it == facts.metadata.end() || it->second.empty()) {
      return make_error("lacks the metadata \"" + std::string(key) + "\"");
    }
  }
  return {};
}

}  // namespace

Result<NeuralModel> read_managed_model(const std::filesystem::path& dir) {
  TD_TRY_ASSIGN(const speech_models::ModelManifest manifest, speech_models::read_manifest(dir));
  NeuralModel model{dir, manifest.kind, {}, manifest.id, true};
  for (const speech_models::ModelFile& file : manifest.files) {
    model.files[file.role] = dir / file.name;
  }
  return model;
}

std::optional<NeuralModel> find_publisher_model(const std::filesystem::path& dir) {
  const std::vector<std::string> names = folder_names(dir);
  const auto has = [&](std::string_view name) {
    return std::binary_search(names.begin(), names.end(), name);
  };
  // Any file of a kind's own makes the folder that kind's, so a missing one can be named.
  const auto any_of = [&](const auto& layout) {
    for (const RolePattern& pattern : layout) {
      if (pattern.role != "tokens" && pick(names, pattern)) return true;
    }
    return false;
  };
  const bool moonshine = has("preprocess.onnx") || pick(names, kMoonshineLayout[2]) ||
                         pick(names, kMoonshineLayout[3]);
  const bool transducer = !moonshine && any_of(kTransducerLayout);
  if (!moonshine && !transducer) return std::nullopt;

  NeuralModel model{
      dir, moonshine ? ModelKind::Moonshine : ModelKind::Transducer, {}, kCustomModelLabel, false};
  const auto fill = [&](const auto& layout) {
    for (const RolePattern& pattern : layout) {
      // A missing file keeps its expected name, so the check can say which one is missing.
      const std::string name =
          pick(names, pattern)
              .value_or(pattern.exact ? std::string(pattern.prefix)
                                      : std::string(pattern.prefix) + "*.onnx");
      model.files[std::string(pattern.role)] = dir / name;
    }
  };
  if (moonshine) {
    fill(kMoonshineLayout);
  } else {
    fill(kTransducerLayout);
  }
  return model;
}

Status check_publisher_model(const NeuralModel& model) {
  for (const std::string_view role : speech_models::roles_of(model.kind)) {
    const std::filesystem::path& file = model.file(std::string(role));
    const std::string name = file.filename().string();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
      return make_error(unusable(model, name + " is missing"));
    if (role == "tokens") {
      if (Status ok = check_tokens(file); !ok) {
        return make_error(unusable(model, name + " " + ok.error()));
      }
      continue;
    }
    Result<OnnxFacts> facts = read_onnx_file(file);
    if (!facts) return make_error(unusable(model, name + " " + facts.error()));
    Status metadata;
    if (model.kind == ModelKind::Transducer && role == "encoder") {
      const auto type = facts->metadata.find("model_type");
      if (type == facts->metadata.end() || type->second.empty()) {
        metadata = make_error("lacks the metadata \"model_type\"");
      } else if (type->second == "zipformer2") {
        metadata = require_keys(*facts, kZipformer2EncoderKeys);
      }
    } else if (model.kind == ModelKind::Transducer && role == "decoder") {
      metadata = require_keys(*facts, kDecoderKeys);
    }
    if (!metadata) return make_error(unusable(model, name + " " + metadata.error()));
  }
  return {};
}

}  // namespace thumbdeck::stt
