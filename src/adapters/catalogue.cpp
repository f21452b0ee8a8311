/*
 * Holds the fixed facts for each profile and the manifest that records an installation.
 * catalogue_entry looks profiles up in a fixed table, config_path and manifest_path build paths
 * under the home directory from it, and tool_files joins the two, giving nothing for the terminal.
 * Manifests are written by serialize_manifest and read back by parse_manifest, which refuses
 * duplicate top-level names before manifest_from_json checks types and required members.
 * load_manifest then ties the record to its tool by version, profile id and config path text.
 */
#include "adapters/catalogue.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "common/json.h"
#include "platform/safe_file.h"

namespace thumbdeck {
namespace {

namespace fs = std::filesystem;

// catalogue_entry indexes this table by the profile's numeric value, so the rows must keep the
// enum's order. The terminal's empty path and missing minimum are why config_path, tool_files and
// meets_minimum give nothing or false for it.
const std::array<CatalogueEntry, 4> kCatalogue = {{
    {Profile::Claude, ".claude/keybindings.json", ToolVersion{2, 1, 18, {}, {}}},
    {Profile::Gemini, ".gemini/keybindings.json", ToolVersion{0, 35, 0, {}, {}}},
    {Profile::Codex, ".codex/config.toml", ToolVersion{0, 145, 0, {}, {}}},
    {Profile::Terminal, "", std::nullopt},
}};

constexpr std::string_view kManifestDirectory = ".thumbdeck/adapters";
constexpr std::string_view kManifestMismatch =
    "Adapter manifest does not match this tool configuration.";

// Splits path text on '/' for comparison only. A leading '/' becomes its own "/" component, empty
// and "." parts are dropped except a leading ".", and ".." is kept as plain text. Example:
// "/a//b/./c/" gives {"/", "a", "b", "c"}, and "./a" gives {".", "a"}.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> parts;
  if (!text.empty() && text.front() == '/') parts.push_back("/");
  std::size_t begin = 0;
  while (begin <= text.size()) {
    const std::size_t end = std::min(text.find('/', begin), text.size());
    const std::string_view part = text.substr(begin, end - begin);
    const bool leading_dot = part == "." && begin == 0;
    if (!part.empty() && (part != "." || leading_dot)) parts.push_back(part);
    begin = end + 1;
  }
  return parts;
}

// Members may come in any order and unknown names are skipped. Each known name is type-checked
// when it is reached, and the five required names are checked only after the loop, so a wrong type
// is reported before a missing member.
Result<Manifest> manifest_from_json(const Json& value) {
  if (!value.is_object()) return make_error("expected a JSON object");
  Manifest manifest;
  bool seen_version = false, seen_profile = false, seen_config = false, seen_existed = false,
       seen_hash = false;
  for (const auto& item : value.items()) {
    // Named copies, not structured bindings: older clang cannot capture those in a lambda.
    const std::string& key = item.key();
    const Json& member = item.value();
    const auto wrong_type = [&](const char* expected) {
      return make_error("invalid type for `" + key + "`, expected " + expected);
    };
    if (key == "version") {
      // Only non-negative JSON integers count as unsigned, so -1, 1.0 and 256 are all refused
      // here.
      if (!member.is_number_unsigned() || member.get<std::uint64_t>() > 255)
        return wrong_type("an unsigned 8-bit integer");
      manifest.version = static_cast<int>(member.get<std::uint64_t>());
      seen_version = true;
    } else if (key == "profile") {
      if (!member.is_string()) return wrong_type("a string");
      manifest.profile = member.get<std::string>();
      seen_profile = true;
    } else if (key == "configPath") {
      if (!member.is_string()) return wrong_type("a string");
      manifest.config_path = member.get<std::string>();
      seen_config = true;
    } else if (key == "backupPath") {
      // backupPath may be absent or null; both leave backup_path empty.
      if (!member.is_null() && !member.is_string()) return wrong_type("a string or null");
      if (member.is_string()) manifest.backup_path = member.get<std::string>();
    } else if (key == "originalExisted") {
      if (!member.is_boolean()) return wrong_type("a boolean");
      manifest.original_existed = member.get<bool>();
      seen_existed = true;
    } else if (key == "installedHash") {
      if (!member.is_string()) return wrong_type("a string");
      manifest.installed_hash = member.get<std::string>();
      seen_hash = true;
    }
  }
  const std::pair<bool, const char*> required[] = {{seen_version, "version"},
                                                   {seen_profile, "profile"},
                                                   {seen_config, "configPath"},
                                                   {seen_existed, "originalExisted"},
                                                   {seen_hash, "installedHash"}};
  for (const auto& [seen, name] : required) {
    if (!seen) return make_error(std::string("missing field `") + name + "`");
  }
  return manifest;
}

}  // namespace

// The first field that differs decides, in the order major, minor, patch; pre-release and build
// are ignored. Example: 2.1.18 against 2.1.17 reaches patch and gives true, while 2.0.99 against
// 2.1.18 stops at minor (0 < 1) and gives false.
bool ToolVersion::at_least(std::uint64_t ma, std::uint64_t mi, std::uint64_t pa) const {
  if (major != ma) return major > ma;
  if (minor != mi) return minor > mi;
  return patch >= pa;
}

const CatalogueEntry& catalogue_entry(Profile profile) {
  return kCatalogue[static_cast<std::size_t>(profile)];
}

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// A HOME that is set but empty falls through to USERPROFILE.
Result<fs::path> home_directory(const EnvironmentLookup& environment) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const std::optional<std::string> value = environment(name);
    if (value && !value->empty()) return fs::path(*value);
  }
  return make_error(std::string(kNoHomeDirectory));
}

std::optional<fs::path> config_path(Profile profile, const fs::path& home) {
  const CatalogueEntry& entry = catalogue_entry(profile);
  if (entry.config_relative.empty()) return std::nullopt;
  return home / entry.config_relative;
}

std::optional<fs::path> manifest_path(Profile profile, const fs::path& home) {
  if (profile == Profile::Terminal) return std::nullopt;
  return home / kManifestDirectory / (std::string(profile_id(profile)) + ".json");
}

std::optional<ToolFiles> tool_files(Profile profile, const fs::path& home) {
  std::optional<fs::path> config = config_path(profile, home);
  std::optional<fs::path> manifest = manifest_path(profile, home);
  if (!config || !manifest) return std::nullopt;
  return ToolFiles{profile, std::move(*config), std::move(*manifest)};
}

std::string fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Each byte is XORed in before the multiply. The cast to unsigned char stops bytes of 0x80 and
  // above from sign-extending into the high bits.
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  // Sixteen hex digits plus the terminating NUL fill the 17 bytes exactly.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

Result<std::string> serialize_manifest(const Manifest& manifest) {
  Json value;
  value["version"] = manifest.version;
  value["profile"] = manifest.profile;
  value["configPath"] = manifest.config_path;
  value["backupPath"] = manifest.backup_path ? Json(*manifest.backup_path) : Json(nullptr);
  value["originalExisted"] = manifest.original_existed;
  value["installedHash"] = manifest.installed_hash;
  // dump throws for strings that are not valid UTF-8; this turns such a path into an error result
  // instead of an exception.
  try {
    return value.dump(2);
  } catch (const Json::exception& error) {
    return make_error(error.what());
  }
}

Result<Manifest> parse_manifest(std::string_view text) {
  // The JSON library keeps the last of two equal names; a duplicate is refused here instead.
  std::vector<std::set<std::string>> names_by_depth;
  std::optional<std::string> duplicate;
  // The parser calls this for every event, and returning true keeps every value. Each object_start
  // clears the name set one level below it. Only key events at depth 1, the top-level object's
  // member names, are recorded, so equal names inside different nested objects are not duplicates.
  // Only the first duplicate is kept.
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    if (event == Json::parse_event_t::object_start) {
      if (names_by_depth.size() <= level + 1) names_by_depth.resize(level + 2);
      names_by_depth[level + 1].clear();
    } else if (event == Json::parse_event_t::key && level == 1 && !duplicate) {
      if (names_by_depth.size() <= level) names_by_depth.resize(level + 1);
      const std::string name = parsed.get<std::string>();
      if (!names_by_depth[level].insert(name).second) duplicate = name;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& error) {
    return make_error(error.what());
  }
  // A duplicate is reported before any type or required-member check.
  if (duplicate) return make_error("duplicate field `" + *duplicate + "`");
  return manifest_from_json(value);
}

Result<Manifest> load_manifest(const ToolFiles& files) {
  TD_TRY_ASSIGN(const std::optional<std::string> bytes,
                inspect_file(files.manifest, "adapter manifest"));
  // An empty optional from inspect_file means the file is absent; a failed inspection has already
  // returned its own error on the line above.
  if (!bytes.has_value()) return make_error("Adapter manifest does not exist.");
  Result<Manifest> manifest = parse_manifest(*bytes);
  if (!manifest) return make_error("Adapter manifest is invalid: " + manifest.error());
  // A manifest for another version, profile or config path is refused. The path is compared as
  // text through same_path_text, not by resolving it on disk.
  if (manifest->version != 1 || manifest->profile != profile_id(files.profile) ||
      !same_path_text(manifest->config_path, files.config.string()))
    return make_error(std::string(kManifestMismatch));
  return manifest;
}

Result<Manifest> load_manifest(Profile profile, const fs::path& home) {
  const std::optional<ToolFiles> files = tool_files(profile, home);
  if (!files) return make_error(std::string(kTerminalHasNoManifest));
  return load_manifest(*files);
}

// Equal text returns early; otherwise the component lists are compared. So "/h/.claude/k.json"
// matches "/h//.claude/./k.json", but ".." and symbolic links are not resolved.
bool same_path_text(std::string_view a, std::string_view b) {
  return a == b || components(a) == components(b);
}

}  // namespace thumbdeck
