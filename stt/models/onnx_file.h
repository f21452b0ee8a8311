// What the speech helper can check of an ONNX model file without loading it: that the file is
// one whole protocol-buffer message (a file cut short ends inside a field) with a graph, and the
// metadata it carries. The recognizer library does not survive a damaged file, so nothing that
// fails here reaches it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/posix/file_descriptor.h"

namespace thumbdeck::stt {

// No model the helper runs comes near this; a larger file is not one of them.
inline constexpr std::uint64_t kMaxOnnxFileBytes = std::uint64_t{4} << 30;

struct OnnxFacts {
  std::map<std::string, std::string> metadata;  // ModelProto.metadata_props, key -> value
};

// Walks the bytes of a ModelProto to their end: every field well formed, every length inside
// the message, a graph present. The error says what is wrong in a few words.
Result<OnnxFacts> parse_onnx_model(std::span<const std::uint8_t> bytes);

// Opens a file of a model folder for reading without blocking (a FIFO is refused, not waited
// on) and checks it is regular, this user's or the system's (root), not empty and at most
// `max_bytes` (past it the error says "is too large for `what`"); `size` receives its size.
Result<UniqueFd> open_model_input(const std::filesystem::path& file, std::uint64_t max_bytes,
                                  std::string_view what, std::uint64_t& size);

// The same for a file: opened without blocking (a FIFO is refused, not waited on), regular,
// this user's or the system's (root), not empty and at most kMaxOnnxFileBytes, mapped rather
// than read.
Result<OnnxFacts> read_onnx_file(const std::filesystem::path& file);

}  // namespace thumbdeck::stt
