// The fixed facts every adapter operation works from: which profiles have an adapter, where
// each tool keeps its key-binding file, which version each tool needs, where this program keeps
// its own record of an installation (the adapter manifest), how the home directory is found,
// and the content fingerprint that tells later whether the user touched an installed file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "domain/profile_ids.h"

namespace thumbdeck {

// A Semantic Versioning 2.0.0 version; only major, minor and patch are compared.
struct ToolVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  bool at_least(std::uint64_t ma, std::uint64_t mi, std::uint64_t pa) const;
  bool operator==(const ToolVersion&) const = default;
};

struct CatalogueEntry {
  Profile profile;
  std::string_view config_relative;  // under the home directory; empty for the terminal
  // The version from which the optimized bindings are accepted; nothing: never.
  std::optional<ToolVersion> minimum;
};

const CatalogueEntry& catalogue_entry(Profile profile);

// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup process_environment();

inline constexpr std::string_view kNoHomeDirectory = "Could not locate the user home directory";

// HOME, else USERPROFILE, else the error above. An empty value counts as unset, so that no
// file is ever written relative to the working directory.
Result<std::filesystem::path> home_directory(const EnvironmentLookup& environment);

// Nothing for the terminal profile.
std::optional<std::filesystem::path> config_path(Profile profile,
                                                 const std::filesystem::path& home);
std::optional<std::filesystem::path> manifest_path(Profile profile,
                                                   const std::filesystem::path& home);

// A tool's files, resolved once for whatever works on them: its key-binding file and this
// program's manifest of the installation there.
struct ToolFiles {
  Profile profile = Profile::Claude;
  std::filesystem::path config;
  std::filesystem::path manifest;
};

// Nothing for the terminal profile.
std::optional<ToolFiles> tool_files(Profile profile, const std::filesystem::path& home);

// 64-bit FNV-1a of the bytes as 16 lower-case hexadecimal digits.
std::string fingerprint(std::string_view bytes);

struct Manifest {
  int version = 1;
  std::string profile;
  std::string config_path;
  std::optional<std::string> backup_path;
  bool original_existed = false;
  std::string installed_hash;

  bool operator==(const Manifest&) const = default;
};

// The manifest's file text: two-space indentation, members in their fixed order, no final line
// break. Fails (with the JSON library's text) for paths that are not valid UTF-8.
Result<std::string> serialize_manifest(const Manifest& manifest);

// Parses manifest text: members in any order, unknown members ignored, duplicates refused,
// `backupPath` optional, `version` an unsigned 8-bit number. The error is the reason alone.
Result<Manifest> parse_manifest(std::string_view text);

inline constexpr std::string_view kTerminalHasNoManifest =
    "Terminal does not have an adapter manifest";

// Reads and checks the tool's manifest: "Adapter manifest does not exist.", the inspection
// error, "Adapter manifest is invalid: {reason}", or "Adapter manifest does not match this tool
// configuration.".
Result<Manifest> load_manifest(const ToolFiles& files);
// The same for a profile; the terminal's is the text above.
Result<Manifest> load_manifest(Profile profile, const std::filesystem::path& home);

// Whether two path texts name the same path: equal text, or equal component by component
// (repeated separators, "." components and a trailing separator do not count).
bool same_path_text(std::string_view a, std::string_view b);

}  // namespace thumbdeck
