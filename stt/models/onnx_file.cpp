/*
 * Checks an ONNX model file by walking the protobuf wire format itself, without the inference
 * library. open_model_input opens a file without blocking and accepts only a non-empty regular
 * file owned by the effective user or root, under a size cap; read_onnx_file maps that file
 * read-only and passes its bytes to parse_onnx_model. The parser reads top-level fields with
 * WireReader, needs a graph field whose nested fields are all well framed, and copies metadata
 * pairs into strings.
 */
#include "stt/models/onnx_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "platform/posix/file_descriptor.h"

namespace thumbdeck::stt {
namespace {

// ModelProto's fields the check looks into (onnx.proto).
constexpr std::uint64_t kGraphField = 7;
constexpr std::uint64_t kMetadataField = 14;
// StringStringEntryProto.
constexpr std::uint64_t kKeyField = 1;
constexpr std::uint64_t kValueField = 2;

enum WireType : std::uint8_t { Varint = 0, Fixed64 = 1, Delimited = 2, Fixed32 = 5 };

// One field of a message: its number, wire type and, for a delimited field, its bytes.
struct Field {
  std::uint64_t number = 0;
  std::uint8_t type = 0;
  std::span<const std::uint8_t> bytes;
};

class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  bool at_end() const { return rest_.empty(); }

  // The next field; nothing when it is malformed or runs past the end of the message.
  std::optional<Field> next() {
    const std::optional<std::uint64_t> tag = varint();
    if (!tag) return std::nullopt;
    // A tag holds the field number above its low three bits of wire type: tag 58 (0x3A) gives
    // field 58 >> 3 = 7, the graph, with type 58 & 7 = 2, delimited.
    Field field{*tag >> 3, static_cast<std::uint8_t>(*tag & 7), {}};
    // Protobuf reserves field number 0, so a zero number means the bytes are not a message.
    if (field.number == 0) return std::nullopt;
    switch (field.type) {
      case Varint:
        if (!varint()) return std::nullopt;
        return field;
      case Fixed64:
        return skip(8) ? std::optional<Field>(field) : std::nullopt;
      case Fixed32:
        return skip(4) ? std::optional<Field>(field) : std::nullopt;
      case Delimited: {
        const std::optional<std::uint64_t> length = varint();
        // A length past the remaining bytes means a truncated or foreign file; the field's bytes
        // are a view into the same buffer, not a copy.
        if (!length || *length > rest_.size()) return std::nullopt;
        field.bytes = rest_.first(static_cast<std::size_t>(*length));
        rest_ = rest_.subspan(static_cast<std::size_t>(*length));
        return field;
      }
      default:  // groups (deprecated, never written by ONNX) and the reserved types
        return std::nullopt;
    }
  }

 private:
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    // Seven payload bits a byte, least significant group first, at most ten bytes: 0x96 0x01 gives
    // 0x16 + (1 << 7) = 150.
    for (int shift = 0; shift < 64; shift += 7) {
      if (rest_.empty()) return std::nullopt;
      const std::uint8_t byte = rest_.front();
      rest_ = rest_.subspan(1);
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    // A tenth byte still carrying the continuation bit makes the varint malformed.
    return std::nullopt;
  }

  bool skip(std::size_t n) {
    if (n > rest_.size()) return false;
    rest_ = rest_.subspan(n);
    return true;
  }

  std::span<const std::uint8_t> rest_;
};

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Whole-message check of a nested message: every field well formed to its end.
bool is_whole_message(std::span<const std::uint8_t> bytes) {
  WireReader reader(bytes);
  while (!reader.at_end()) {
    if (!reader.next()) return false;
  }
  return true;
}

struct Mapping {
  Mapping(void* address, std::size_t length) : address(address), length(length) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    // A failed mmap is still wrapped, so the destructor must not unmap MAP_FAILED.
    if (address != MAP_FAILED) ::munmap(address, length);
  }
  void* address;
  std::size_t length;
};

}  // namespace

Result<OnnxFacts> parse_onnx_model(std::span<const std::uint8_t> bytes) {
  OnnxFacts facts;
  bool has_graph = false;
  WireReader reader(bytes);
  while (!reader.at_end()) {
    const std::optional<Field> field = reader.next();
    if (!field) return make_error("is incomplete or not an ONNX model");
    // Only the graph's own fields are checked for framing; their contents are not parsed further.
    if (field->number == kGraphField && field->type == Delimited) {
      if (!is_whole_message(field->bytes)) return make_error("has a damaged graph");
      has_graph = true;
    } else if (field->number == kMetadataField && field->type == Delimited) {
      WireReader entry(field->bytes);
      std::string key;
      std::string value;
      while (!entry.at_end()) {
        const std::optional<Field> part = entry.next();
        if (!part) return make_error("has damaged metadata");
        if (part->type != Delimited) continue;
        if (part->number == kKeyField) key = text_of(part->bytes);
        if (part->number == kValueField) value = text_of(part->bytes);
      }
      // A key repeated across entries keeps the last value.
      facts.metadata[key] = value;
    }
  }
  if (!has_graph) return make_error("holds no model graph");
  return facts;
}

Result<UniqueFd> open_model_input(const std::filesystem::path& file, std::uint64_t max_bytes,
                                  std::string_view what, std::uint64_t& size) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; fstat then rejects it as not
  // regular.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    return make_error("cannot be opened (" +
                      std::error_code(errno, std::generic_category()).message() + ")");
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return make_error("is not a regular file");
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return make_error("belongs to another user");
  // An empty file is rejected here, before mmap, which cannot map zero bytes.
  if (st.st_size <= 0) return make_error("is empty");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return make_error("is too large for " + std::string(what));
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

Result<OnnxFacts> read_onnx_file(const std::filesystem::path& file) {
  std::uint64_t size = 0;
  TD_TRY_ASSIGN(UniqueFd fd, open_model_input(file, kMaxOnnxFileBytes, "a speech model", size));
  const auto length = static_cast<std::size_t>(size);
  const Mapping mapping(::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), 0), length);
  if (mapping.address == MAP_FAILED) {
    return make_error("cannot be read (" +
                      std::error_code(errno, std::generic_category()).message() + ")");
  }
  // text_of copies keys and values into strings, so the facts stay valid after the mapping is
  // unmapped on return.
  return parse_onnx_model({static_cast<const std::uint8_t*>(mapping.address), length});
}

}  // namespace thumbdeck::stt
