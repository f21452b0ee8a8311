/*
 * Describes an installed model folder with a JSON manifest and checks the folder against it.
 * describe_file measures one file: its size, SHA-256 digest and modification time in nanoseconds.
 * manifest_text and write_manifest store a ModelManifest, and read_manifest reads one back,
 * refusing anything malformed or any roles that do not fit the kind. verify_model reads the
 * manifest and checks each listed file, skipping the digest of a file whose modification time is
 * unchanged. Model files are opened without following links and must be regular files of the
 * current user.
 */
#include "speech_models/model_manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>

#include "common/json.h"
#include "formats/json_input.h"
#include "platform/posix/file_descriptor.h"
#include "platform/safe_file.h"

namespace thumbdeck::speech_models {
namespace {

// The roles of each kind. roles_of hands them out, and both the catalogue and the manifest require
// exactly one file per role.
constexpr std::array<std::string_view, 5> kMoonshineRoles = {
    "preprocessor", "encoder", "uncachedDecoder", "cachedDecoder", "tokens"};
constexpr std::array<std::string_view, 4> kTransducerRoles = {"encoder", "decoder", "joiner",
                                                              "tokens"};

// Example: 12 s and 345 ns give 12000000345. The nanoseconds let two writes within the same second
// give different values.
std::int64_t mtime_ns_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The same rule as the catalogue's: 64 lower-case hex characters, which is exactly what
// sha256_of_fd produces.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Error damaged(const std::string& name, const std::string& what) {
  return make_error("The speech model is damaged: " + name + " " + what + ". Download it again.");
}

// Opens a file of the model folder for reading: regular, not a link, this user's.
Result<UniqueFd> open_model_file(const std::filesystem::path& file, struct stat& st) {
  // O_NOFOLLOW makes a link fail with ELOOP, which is reported as a link. O_NONBLOCK keeps the
  // open of a FIFO from blocking before fstat refuses it.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() && errno == ELOOP) {
    return make_error(file.filename().string() + " is not a regular file (it is a link)");
  }
  if (!fd.valid()) {
    return make_error(file.filename().string() + " cannot be opened: " +
                      std::error_code(errno, std::generic_category()).message());
  }
  // st is filled in for the caller, which uses its size and modification time.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return make_error(file.filename().string() + " is not a regular file");
  }
  if (st.st_uid != ::geteuid()) {
    return make_error(file.filename().string() + " belongs to another user");
  }
  return fd;
}

Result<std::string> sha256_of_fd(int fd) {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  // The unique_ptr frees the context on every return.
  std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return make_error("cannot start a SHA-256 digest");
  }
  // Reads 64 KiB chunks until end of file, retrying a read interrupted by EINTR.
  std::array<unsigned char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(std::error_code(errno, std::generic_category()).message());
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  // Each byte becomes two lower-case digits, high nibble first: 0xa7 gives "a7". For SHA-256,
  // length is 32, so the result has 64 characters.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xf]);
  }
  return hex;
}

Result<ModelFile> parse_file_entry(const Json& entry) {
  if (!entry.is_object()) return make_error("a file entry is not an object");
  // A key present with the wrong type reads as missing, so it is reported as an incomplete entry.
  const auto text = [&](const char* key) -> const Json* {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? &*it : nullptr;
  };
  const auto number = [&](const char* key) -> const Json* {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? &*it : nullptr;
  };
  const Json* role = text("role");
  const Json* name = text("name");
  const Json* sha = text("sha256");
  const Json* size = number("size");
  const Json* mtime = number("mtimeNs");
  if (!role || !name || !sha || !size || !mtime) return make_error("a file entry is incomplete");
  // size starts at 0 and is filled only after the sign check below, so a negative integer is
  // refused rather than read as unsigned.
  ModelFile file{role->get<std::string>(), name->get<std::string>(), 0, sha->get<std::string>(),
                 mtime->get<std::int64_t>()};
  if (!size->is_number_unsigned()) return make_error("a file size is negative");
  file.size = size->get<std::uint64_t>();
  // A name with a slash, ".", ".." or the manifest's own name is refused, so no entry points
  // outside the folder or at the manifest.
  if (!is_plain_file_name(file.name) || file.name == kManifestName) {
    return make_error("a file name leaves the model folder");
  }
  if (!is_hex_digest(file.sha256)) return make_error("a digest is not SHA-256 hex");
  return file;
}

// First each role of the kind must appear exactly once, then no file may carry a role outside the
// kind. Together this makes files and roles match one to one.
Status check_roles(const ModelManifest& manifest) {
  for (const std::string_view role : roles_of(manifest.kind)) {
    int count = 0;
    for (const ModelFile& file : manifest.files) count += file.role == role ? 1 : 0;
    if (count != 1) return make_error("the role " + std::string(role) + " needs exactly one file");
  }
  for (const ModelFile& file : manifest.files) {
    bool known = false;
    for (const std::string_view role : roles_of(manifest.kind)) known = known || file.role == role;
    if (!known) return make_error("unknown role " + file.role);
  }
  return {};
}

Status verify_file(const std::filesystem::path& dir, const ModelFile& expected) {
  struct stat st {};
  // Only a missing file is reported as missing. Other lstat errors fall through to
  // open_model_file, whose message says what is wrong.
  if (::lstat((dir / expected.name).c_str(), &st) != 0 && errno == ENOENT) {
    return damaged(expected.name, "is missing");
  }
  // open_model_file overwrites st with the stat of the opened descriptor, so size and time belong
  // to the file actually opened.
  Result<UniqueFd> fd = open_model_file(dir / expected.name, st);
  if (!fd) return make_error("The speech model cannot be used: " + fd.error() + ".");
  if (static_cast<std::uint64_t>(st.st_size) != expected.size) {
    return damaged(expected.name, "is " + std::to_string(st.st_size) + " bytes instead of " +
                                      std::to_string(expected.size));
  }
  // The size already matched, and an unchanged modification time is taken to mean an unchanged
  // file, so its digest is not recomputed. Any other time means hashing the whole file.
  if (mtime_ns_of(st) == expected.mtime_ns) return {};
  Result<std::string> digest = sha256_of_fd(fd->get());
  if (!digest) return damaged(expected.name, "cannot be read (" + digest.error() + ")");
  if (*digest != expected.sha256) return damaged(expected.name, "does not match its checksum");
  return {};
}

}  // namespace

// Any value other than Moonshine is named "transducer".
std::string_view kind_name(ModelKind kind) {
  return kind == ModelKind::Moonshine ? "moonshine" : "transducer";
}

std::optional<ModelKind> parse_kind(std::string_view name) {
  if (name == "moonshine") return ModelKind::Moonshine;
  if (name == "transducer") return ModelKind::Transducer;
  return std::nullopt;
}

// Returns views of static arrays, so the span never dangles.
std::span<const std::string_view> roles_of(ModelKind kind) {
  if (kind == ModelKind::Moonshine) return kMoonshineRoles;
  return kTransducerRoles;
}

const ModelFile* ModelManifest::file_for(std::string_view role) const {
  for (const ModelFile& file : files) {
    if (file.role == role) return &file;
  }
  return nullptr;
}

// A plain name is one path component: not empty, not "." or "..", with no slash or NUL.
// "tokens.txt" passes; "a/b" and ".." do not.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The file is opened with the same checks as any model file before it is hashed.
Result<std::string> sha256_of_file(const std::filesystem::path& file) {
  struct stat st {};
  TD_TRY_ASSIGN(UniqueFd fd, open_model_file(file, st));
  return sha256_of_fd(fd.get());
}

// Measures a file for a manifest. The digest comes from the same descriptor whose stat gave the
// size and time, so all three describe one file.
Result<ModelFile> describe_file(const std::filesystem::path& dir, std::string role,
                                std::string name) {
  if (!is_plain_file_name(name)) return make_error("not a plain file name: " + name);
  struct stat st {};
  TD_TRY_ASSIGN(UniqueFd fd, open_model_file(dir / name, st));
  TD_TRY_ASSIGN(std::string digest, sha256_of_fd(fd.get()));
  return ModelFile{std::move(role), std::move(name), static_cast<std::uint64_t>(st.st_size),
                   std::move(digest), mtime_ns_of(st)};
}

Result<ModelManifest> read_manifest(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / kManifestName;
  const auto invalid = [&](const std::string& why) {
    return make_error("The speech model's manifest " + path.string() + " is not valid: " + why +
                      ". Download the model again.");
  };
  struct stat st {};
  // An oversized manifest is refused before reading it. A link or a missing file falls through to
  // inspect_file.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > kMaxManifestBytes) {
    return invalid("it is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
  }
  TD_TRY_ASSIGN(std::optional<std::string> text, inspect_file(path, "speech model manifest"));
  if (!text) {
    return make_error("The speech model has no manifest (" + path.string() +
                      "). Download it again.");
  }
  // The size is checked again on the text that was read, since the file may have changed after
  // lstat.
  if (text->size() > kMaxManifestBytes) {
    return invalid("it is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
  }
  Result<Json> json = parse_outside_json(*text);
  if (!json) return invalid(json.error());
  if (!json->is_object()) return invalid("it is not a JSON object");
  const auto version = json->find("version");
  // Comparing the Json value with 1 refuses a version that is missing, of another type or another
  // number.
  if (version == json->end() || *version != 1) return invalid("unknown version");
  const auto id = json->find("id");
  const auto kind = json->find("kind");
  const auto files = json->find("files");
  if (id == json->end() || !id->is_string() || kind == json->end() || !kind->is_string() ||
      files == json->end() || !files->is_array()) {
    return invalid("id, kind or files missing");
  }
  const std::optional<ModelKind> parsed_kind = parse_kind(kind->get<std::string>());
  if (!parsed_kind) return invalid("unknown kind " + kind->get<std::string>());
  // Entries are parsed in order, and the first bad one rejects the whole manifest.
  ModelManifest manifest{id->get<std::string>(), *parsed_kind, {}};
  for (const Json& entry : *files) {
    Result<ModelFile> file = parse_file_entry(entry);
    if (!file) return invalid(file.error());
    manifest.files.push_back(std::move(*file));
  }
  const Status roles = check_roles(manifest);
  if (!roles) return invalid(roles.error());
  return manifest;
}

std::string manifest_text(const ModelManifest& manifest) {
  Json files = Json::array();
  for (const ModelFile& file : manifest.files) {
    files.push_back(Json{{"role", file.role},
                         {"name", file.name},
                         {"size", file.size},
                         {"sha256", file.sha256},
                         {"mtimeNs", file.mtime_ns}});
  }
  const Json json{{"version", 1},
                  {"id", manifest.id},
                  {"kind", std::string(kind_name(manifest.kind))},
                  {"files", std::move(files)}};
  // Uses two-space indentation and a final newline. The keys are the ones parse_file_entry reads,
  // so read_manifest accepts what this writes.
  return json.dump(2) + "\n";
}

Status write_manifest(const std::filesystem::path& dir, const ModelManifest& manifest) {
  // The whole text is built first and handed to replace_file in a single call.
  return replace_file(dir / kManifestName, manifest_text(manifest));
}

// Stops at the first file that fails. On success it returns the manifest, so the caller can look
// up files by role.
Result<ModelManifest> verify_model(const std::filesystem::path& dir) {
  TD_TRY_ASSIGN(ModelManifest manifest, read_manifest(dir));
  for (const ModelFile& file : manifest.files) TD_TRY(verify_file(dir, file));
  return manifest;
}

}  // namespace thumbdeck::speech_models
